#pragma once

#include <functional>

// The rule thread pool: actions that run on a thread of their own run here.
// It is made on first use and joined by ShutdownRulePool.

// Runs `task` on a thread of the pool; false (and nothing run) once the pool
// is shut down. The task must not throw; an exception that escapes it is
// dropped. `atOnce` (when given) tells whether a thread took the task at
// once or it waits in the queue for a running one to end.
bool StartRuleTask(std::function<void()> task, bool* atOnce = nullptr);
// The most tasks that run at once.
int RulePoolSize();
// Refuses new tasks, waits for the running ones and frees the pool.
void ShutdownRulePool();
// Accepts tasks again after a shutdown (tests, a restart).
void RestartRulePool();
// The pool takes no more tasks (it is shut down).
bool RulePoolClosed();
