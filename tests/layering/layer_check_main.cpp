/*
 * Runs the layer check on the command line without the program name.
 */
#include "layer_check.h"

#include <iostream>

int main(int argc, char* argv[])
{
    return RunLayerCheck(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
