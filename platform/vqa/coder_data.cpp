// CoderData: the default coder reads and writes value notation of the Morf's syntax.
#include "vqa/coder_data.h"

#include "vqa/dn_text.h"
#include "vqa/morf.h"

CoderData::CoderData(Platform& platform) : platform_(platform) {}

bool CoderData::set_str(Morf& morf, const DataUnit& text, unsigned long flags) {
    return morf.set_str_notation(text, flags);
}

DataUnit CoderData::get_str(Morf& morf, unsigned long flags) {
    return morf.get_str_notation(flags);
}

DataUnit CoderData::oi2name(const Asn1Value& instance) const {
    return DataUnit(oi2fdn(instance));
}

Asn1Value CoderData::name2oi(const DataUnit& name) const {
    return fdn2oi(name.view());
}
