// The client programs' implementation: every request is an action on the name server's table,
// sent through the MIS on the process's session, waiting for the reply in nested dispatcher
// passes.
#pragma once

#include "dirclnt/aet_names.h"

class AETRemoteImpl final : public AETNamesImpl {
public:
    // `timeout` in seconds for each action.
    explicit AETRemoteImpl(double timeout = 30.0) : timeout_(timeout) {}

    bool is_remote() const override { return true; }
    AETNamesImpl* copy(const DataUnit&, const DataUnit&) override {
        return new AETRemoteImpl(timeout_);
    }
    // False while the process has no session with the MIS.
    bool init() override;
    bool fetch_raw(const Oid& key, AETNames::NS_Result& result, DataUnit& value,
                   AETNames::PersistType* type, AETCache** entry) override;
    bool store_raw(const Oid& key, const DataUnit& value, AETNames::PersistType type, char replace,
                   AETNames::NS_Result& result) override;
    bool remove(const Oid& key, AETNames::NS_Result& result) override;
    bool list(const Oid& pattern, AETNames::NS_Result& result, OidArray& titles,
              AETNames::SubstringType substring) override;

    // The INTEGER code of the last action reply that carried one (-1: none).
    int last_code() const { return last_code_; }

private:
    bool call(const Oid& action, const Asn1Value& info, Asn1Value& reply);
    double timeout_;
    int last_code_ = -1;
};
