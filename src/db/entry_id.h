#pragma once

#include <string>

namespace db {

// A fresh identifier for an activity entry: a random UUID version 4, lower-case
// and hyphenated ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"). The service files
// uploads by it, so it comes from a cryptographic random source.
std::string new_entry_id();

}
