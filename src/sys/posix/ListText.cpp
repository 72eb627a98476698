// Linux keeps names as their bytes, and lists hold those bytes: nothing to convert.
#include "sys/ListText.h"

namespace sys {

std::string_view ListFormOfName(std::string_view name, std::string&) { return name; }

void NamesFromListText(std::string&) {}

}  // namespace sys
