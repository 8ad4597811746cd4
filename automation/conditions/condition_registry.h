#pragma once

// Registers every condition class with the rules' registry (and so with the
// object streams), in the order the editors list them. Once, at start-up;
// calling it again changes nothing.
void RegisterRuleConditions();
