// The relayed get that the emulator checks on its bytes against the full decode of the same
// frames: one emulator as it runs, one with -decode-relayed, each in front of the test adapter.
// Every frame, refused or accepted, must fare the same on both.
#include "harness.h"

#include "meta/meta_repository.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "vqa/dn_text.h"
#include "vqa/wire.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Adapter;
using e2e::Emulator;
using e2e::TempDir;

// One field of a message body: its identifier octet and its contents.
struct Field {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> content;
    bool long_length = false; // its length written in the long form (not as the encoder would)
};

void put_length(std::vector<std::uint8_t>& out, std::size_t n, bool long_form = false) {
    if (n < 0x80 && !long_form) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    } else {
        out.insert(out.end(),
                   {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    }
}

// The fields of an encoded message (short identifiers, lengths of up to two octets).
std::vector<Field> fields_of(const DataUnit& body) {
    auto read_length = [&body](std::size_t& at) {
        std::size_t n = body.data()[at++];
        if (n & 0x80) {
            const std::size_t octets = n & 0x7f;
            n = 0;
            for (std::size_t k = 0; k < octets; ++k)
                n = (n << 8) | body.data()[at++];
        }
        return n;
    };
    std::size_t at = 1;
    read_length(at); // the PDU's: its fields follow
    std::vector<Field> out;
    while (at < body.length()) {
        Field f;
        f.id = body.data()[at++];
        const std::size_t n = read_length(at);
        f.content.assign(body.data() + at, body.data() + at + n);
        at += n;
        out.push_back(std::move(f));
    }
    return out;
}

DataUnit body_of(const std::vector<Field>& fields) {
    std::vector<std::uint8_t> content;
    for (const Field& f : fields) {
        content.push_back(f.id);
        put_length(content, f.content.size(), f.long_length);
        content.insert(content.end(), f.content.begin(), f.content.end());
    }
    std::vector<std::uint8_t> body{0x60};
    put_length(body, content.size());
    body.insert(body.end(), content.begin(), content.end());
    return DataUnit(body.data(), body.size());
}

Field& field(std::vector<Field>& fields, std::uint8_t id) {
    for (Field& f : fields)
        if (f.id == id)
            return f;
    ADD_FAILURE() << "no field " << int(id);
    static Field none;
    return none;
}

std::string hex(const DataUnit& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < d.length(); ++i) {
        out += digits[d.data()[i] >> 4];
        out += digits[d.data()[i] & 0x0f];
    }
    return out;
}

// What came back on a session for one frame: the replies up to the last (type, invoke id,
// instance and attributes), or that the emulator closed the session.
std::string outcome(mis::MisClient& c, std::int32_t until_invoke) {
    std::string out;
    for (;;) {
        qxwire::Pdu pdu;
        std::string error;
        if (!c.next_pdu(pdu, error, 10000))
            return out + (error == "connection closed by the MIS" ? "closed" : "failed: " + error);
        if (!pdu.is_message())
            continue;
        const Message& m = *pdu.message;
        out += "type " + std::to_string(m.type()) + " invoke " + std::to_string(m.invoke_id()) +
               " oi " + hex(m.oi().encoding()) + " attrs " + hex(m.attr_list().encoding()) + "; ";
        if (m.invoke_id() == until_invoke && !m.linked())
            return out;
    }
}

// An emulator and the test adapter serving the node database behind it.
struct Site {
    explicit Site(const std::vector<std::string>& args)
        : mis(dir, "testhost", 10, {}, args), adapter(dir, mis) {}
    TempDir dir;
    Emulator mis;
    Adapter adapter;
};

class MisRelayChecks : public ::testing::Test {
protected:
    void SetUp() override {
        for (Site* s : {&fast, &decoded}) {
            ASSERT_TRUE(s->mis.started()) << e2e::read_file(s->dir.file("mgmtsrv.err"));
            ASSERT_TRUE(s->adapter.started());
            ASSERT_TRUE(e2e::add_user(s->mis.users_path(), "setter", "pw-setter", "Set"));
        }
        mis::names::load_metadata(repo, nullptr);
        dn_set_local_system("testhost");
    }

    // A session where gets of node 1 were relayed already (the instance's route is known and
    // the port proven), then `frames` in one write: what came back up to the reply of `invoke`.
    static std::string through(Site& site, const std::string& user,
                               const std::vector<DataUnit>& frames, std::int32_t invoke) {
        mis::MisClient c;
        std::string error;
        if (!c.connect("127.0.0.1", site.mis.port(), error) ||
            !c.login("e2e", user, user == e2e::test_user ? e2e::test_password : "pw-" + user,
                     error))
            return "no session: " + error;
        // A set warms up the session of a user without Get; gets that of the others.
        for (std::int32_t warm : {901, 902}) {
            MessagePtr m = base(c, user == "setter" ? SET_REQ : GET_REQ, warm);
            if (!c.send(*m))
                return "cannot send";
            outcome(c, warm);
        }
        std::vector<std::uint8_t> out;
        for (const DataUnit& f : frames) {
            const DataUnit framed = qxwire::make_frame(f);
            out.insert(out.end(), framed.data(), framed.data() + framed.length());
        }
        if (::write(c.fd(), out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            return "cannot send the frames";
        return outcome(c, invoke);
    }

    // A get of node 1 as a manager writes it.
    static MessagePtr base(mis::MisClient& c, MessType type = GET_REQ, std::int32_t invoke = 5) {
        MessagePtr m(Message::new_message(type));
        m->set_invoke_id(invoke);
        m->set_oi(fdn2oi("topoNodeDBId=NULL/topoNodeId=1"));
        m->set_source(c.login_response().client_address);
        m->set_destination(c.login_response().mis_address);
        return m;
    }

    meta::MetaRepository repo;
    Site fast{{}};
    Site decoded{{"-decode-relayed"}};
};

TEST_F(MisRelayChecks, EveryFrameFaresAsUnderTheFullDecode) {
    // The fields are edited after encoding: the encoder writes no faulty frame.
    using Edit = std::function<void(std::vector<Field>&)>;
    auto append = [](std::uint8_t id, std::vector<std::uint8_t> content) -> Edit {
        return [id, content](std::vector<Field>& f) { f.push_back({id, content}); };
    };
    const std::vector<std::uint8_t> bad_oid{0x30, 0x07, 0x31, 0x05, 0x30, 0x03, 0x06, 0x01, 0x80};
    struct Case {
        const char* what;
        const char* user;
        std::int32_t invoke; // of the reply that ends the case
        Edit edit;
        const char* expected; // how the outcome begins
    };
    const std::vector<Case> cases = {
        // Refused: the emulator closes the session, as for any malformed frame.
        {"an instance followed by a second encoding", e2e::test_user, 5,
         [](auto& f) {
             auto& oi = field(f, 0x8a).content;
             oi.insert(oi.end(), {0x05, 0x00});
         },
         "closed"},
        {"an instance holding a malformed identifier", e2e::test_user, 5,
         [&](auto& f) { field(f, 0x8a).content = bad_oid; }, "closed"},
        {"a field out of order", e2e::test_user, 5, append(0x82, {0x00}), "closed"},
        {"an empty value field", e2e::test_user, 5, append(0x91, {}), "closed"},
        {"a constructed value field", e2e::test_user, 5, append(0xb1, {}), "closed"},
        {"an unknown field", e2e::test_user, 5, append(0x9d, {0x01}), "closed"},
        {"an invoke id of six octets", e2e::test_user, 5,
         [](auto& f) { field(f, 0x81).content = {0, 0, 0, 0, 0, 5}; }, "closed"},
        {"a value that runs past its field", e2e::test_user, 5, append(0x91, {0x04, 0x05, 0x41}),
         "closed"},
        // Refused with an answer: no feature Get.
        {"a get of a user without Get", "setter", 5, [](auto&) {}, "type 16 invoke 5"},
        // Accepted.
        {"a get as a manager writes it", e2e::test_user, 5, [](auto&) {}, "type 8 invoke 5"},
        {"a manager's own access control", e2e::test_user, 5, append(0x8f, {0x04, 0x01, 0x78}),
         "type 8 invoke 5"},
        {"one attribute asked for", e2e::test_user, 5,
         [](auto& f) {
             f.push_back({0x91, {0x31, 0x00}});
         },
         "type 8 invoke 5"},
        {"an instance's length in the long form", e2e::test_user, 5,
         [](auto& f) { field(f, 0x8a).long_length = true; }, "type 8 invoke 5"},
        {"an instance the adapter does not hold", e2e::test_user, 5,
         [](auto& f) {
             const DataUnit oi = fdn2oi("topoNodeDBId=NULL/topoNodeId=99").encoding();
             field(f, 0x8a).content.assign(oi.data(), oi.data() + oi.length());
         },
         ""},
        {"another destination", e2e::test_user, 5,
         [](auto& f) { field(f, 0xa6).content.back() ^= 1; }, ""},
        {"a negative invoke id", e2e::test_user, -5,
         [](auto& f) { field(f, 0x81).content = {0xfb}; }, "type 8 invoke -5"},
        {"an unconfirmed get, then a confirmed one", e2e::test_user, 6,
         [](auto& f) {
             f.insert(f.begin() + 2, Field{0x82, {0x01}});
         },
         "type 8 invoke 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string seen[2];
        Site* sites[2] = {&fast, &decoded};
        for (int k = 0; k < 2; ++k) {
            mis::MisClient encoder; // only for the addresses a login gives
            std::string error;
            ASSERT_TRUE(encoder.connect("127.0.0.1", sites[k]->mis.port(), error)) << error;
            ASSERT_TRUE(encoder.login("e2e", e2e::test_user, e2e::test_password, error)) << error;
            std::vector<Field> f = fields_of(qxwire::encode_message(*base(encoder)));
            c.edit(f);
            std::vector<DataUnit> frames{body_of(f)};
            if (c.invoke == 6) // the unconfirmed get gets nothing back: a confirmed one ends it
                frames.push_back(qxwire::encode_message(*base(encoder, GET_REQ, 6)));
            seen[k] = through(*sites[k], c.user, frames, c.invoke);
        }
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0].rfind(c.expected, 0), 0u) << seen[0];
        EXPECT_EQ(seen[0].find("failed"), std::string::npos) << seen[0];
    }
}

} // namespace
