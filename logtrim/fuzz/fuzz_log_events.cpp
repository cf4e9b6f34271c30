// Fuzzes what the purge daemon decodes from the MIS: the information of a record's creation and
// attribute-change events, and a rule object's attribute list; then the match of the two.
#include "log_record.h"
#include "purge_rule.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Asn1Value v;
    if (!Asn1Value::from_encoding(DataUnit(data, size), v))
        return 0;
    CLogRecord record;
    record.decodeAttributes("logId=number:1/logRecordId=number:1", v);
    record.decodeChangedAttributes(v);
    CPurgeRule rule(std::string("purgeID=\"f\""));
    rule.decodeValues(v);
    rule.decodeValues(CLogRecord::getAttrList(v));
    rule.setCurrentTime(2000000000);
    (void)rule.matches(&record);
    (void)CLogRecord::getTime(record.getLogRecDN());
    return 0;
}
