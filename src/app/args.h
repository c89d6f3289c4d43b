#pragma once
// The dispatcher reads command arguments with the framework's own reader.

#include "host/args.h"

namespace app {

using host::Args;
using host::describe_json_value;

}
