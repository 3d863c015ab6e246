// A message box for the launcher's tests: it answers as told and records every box.
// Each box is also written to standard error as "box[<caption>|<type>]: <text>",
// so that a test whose program ends in a child process can still see it.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

struct ShownBox {
    std::string text;
    std::string caption;
    UINT type;
};

extern int g_fakeBoxAnswer;
extern std::vector<ShownBox> g_fakeBoxes;
