#pragma once
// Numbers as the Live Set document and the Prepare log print them: the shortest decimal that
// reads back to the same value at the number's width, whole values without a decimal point,
// never in exponent form (120, 92.5, 0.0003, 100000000000000000000).
#include <string>

namespace quenlo {

// A value that is not finite has no such form; it prints as 0 so a document never holds "inf".
std::string shortest_decimal(double value);
std::string shortest_decimal(float value);

}  // namespace quenlo
