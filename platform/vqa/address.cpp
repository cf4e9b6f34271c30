// Address: hashing, equality and printing on the byte string.
#include "vqa/address.h"

#include <ostream>

const Address VQAGlobals::null_address{};

unsigned long Address::hash() const
{
    unsigned long sum = 0;
    for (std::uint8_t b : value_.bytes())
        sum += b;
    return sum;
}

std::string Address::format() const
{
    return "{" + std::to_string(word1_) + "," + std::to_string(form_) + "," + value_.format() +
           "}";
}

std::ostream& operator<<(std::ostream& out, const Address& address)
{
    return out << address.format();
}
