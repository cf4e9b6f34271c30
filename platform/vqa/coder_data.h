// CoderData: a program's own reading and writing of the values of one syntax, declared with
// Syntax::declare. Morf and Image hand values of that syntax to it in place of value notation.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"

#include <string>

class Morf;
class Platform;

class CoderData {
public:
    explicit CoderData(Platform& platform);
    virtual ~CoderData() = default;
    CoderData(const CoderData&) = delete;
    CoderData& operator=(const CoderData&) = delete;

    // Reads `text` into the Morf (Morf::set_value); false when the text is refused.
    virtual bool set_str(Morf& morf, const DataUnit& text, unsigned long flags);
    // The text of the Morf's value.
    virtual DataUnit get_str(Morf& morf, unsigned long flags);

    Platform& platform() const { return platform_; }

    // Platform data: the text of an object instance in the platform's normal form, and back.
    DataUnit oi2name(const Asn1Value& instance) const;
    Asn1Value name2oi(const DataUnit& name) const;

private:
    Platform& platform_;
};
