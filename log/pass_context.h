// What every pass of an update is given: the log it writes to and the stop request it
// looks at before each of its steps. The two travel together from the run (or a test,
// or the check) down to each step.
#pragma once

class ProgressLog;
class StopRequest;

struct PassContext {
    ProgressLog& log;
    // Asked for by the run's stopper, from another thread; a pass only looks at it.
    const StopRequest& stop;
};
