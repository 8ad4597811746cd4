#pragma once

#include <QByteArray>

#include <vector>

// Strategy-file texts of the bet count, profit-and-loss and market state
// conditions as the files hold them; they also seed the mutation run.
std::vector<QByteArray> BetsPLStateGoldens();
