// MessageFrames: frames assembled from a model's shared fields are the codec's own frames.
#include "vqa/message.h"
#include "vqa/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// An OCTET STRING of `n` bytes: one whole encoding of a chosen length.
DataUnit octets(std::size_t n, std::uint8_t fill = 0x41) {
    std::vector<std::uint8_t> out;
    // The header grows with n: with minimal lengths, 8 contents bytes give 10 in all, 200 give 203
    // and 300 give 304. Callers rely on this to move the enclosing headers across their size
    // changes.
    qxwire::put_ber_header(out, 0x04, n);
    out.insert(out.end(), n, fill);
    return DataUnit(std::move(out));
}

Asn1Value value_of(const DataUnit& d) {
    return Asn1Value(d);
}

MessagePtr reply_model(std::int32_t invoke, const Address& source, const Address& destination,
                       const DataUnit& oc) {
    // The instance and the list stay unset, because MessageFrames takes them anew for each frame
    // and refuses a model that already carries them. An empty class leaves that field out
    // altogether.
    MessagePtr m(Message::new_message(GET_RES));
    m->set_invoke_id(invoke);
    m->set_linked(1);
    m->set_source(source);
    m->set_destination(destination);
    if (!oc.empty())
        m->set_oc(value_of(oc));
    return m;
}

// The frame the codec writes for the model with the instance and list set.
DataUnit codec_frame(const Message& model, const DataUnit& oi, const DataUnit& attrs) {
    // The fields go on a copy, so the model that MessageFrames was built from keeps its shared
    // fields alone.
    MessagePtr m(model.copy());
    m->set_oi(value_of(oi));
    m->set_attr_list(value_of(attrs));
    return qxwire::encode_message_frame(*m);
}

TEST(MessageFrames, FramesAreTheCodecsFramesAcrossHeaderSizes) {
    const Address near(3, 8, DataUnit("{,,,127.0.0.1:0}"));
    const Address mgr(3, 8, DataUnit("mgr:1"));
    // The largest 32-bit number, one just past 16 bits and a 300-byte value make this address need
    // longer integers and longer length fields than the other two.
    const Address wide(std::numeric_limits<std::uint32_t>::max(), 65537,
                       DataUnit(std::string(300, 'a')));
    struct Model {
        std::int32_t invoke;
        Address source, destination;
        DataUnit oc;
    };
    const std::vector<Model> models = {
        {1, near, mgr, octets(8)},
        {0, Address(), Address(), DataUnit()}, // nothing but the type
        {std::numeric_limits<std::int32_t>::max(), wide, mgr, octets(12)},
        {std::numeric_limits<std::int32_t>::min(), mgr, wide, octets(200)},
        {-1, near, near, octets(130)},
    };
    // Lengths of the instance and the list around every change of a header's size: the
    // fields' own, and the PDU's as the sum crosses 127/128, 255/256 and 65535/65536.
    std::vector<std::size_t> lengths = {0, 1, 60, 65535, 65536, 70000};
    // These 201 lengths join the six above, so each model is tried with 207 list lengths.
    for (std::size_t n = 100; n <= 300; ++n)
        lengths.push_back(n);
    int compared = 0;
    for (const Model& shape : models) {
        MessagePtr model = reply_model(shape.invoke, shape.source, shape.destination, shape.oc);
        // One object builds all 828 frames of its model (207 list lengths by 4 instance lengths),
        // so state left behind by one frame would show in a later comparison.
        qxwire::MessageFrames frames(*model);
        ASSERT_TRUE(frames.ok());
        for (std::size_t attr_length : lengths) {
            for (std::size_t oi_length : {std::size_t{0}, std::size_t{20}, std::size_t{126},
                                          std::size_t{300}}) {
                // Two bytes are taken off for the short header: 126 becomes 124 contents bytes and
                // 126 in all. For 300 the header takes four bytes, so the instance is 302 long.
                // Zero is split off first, since the unsigned subtraction would wrap.
                const DataUnit oi = oi_length ? octets(oi_length - 2, 0x4F) : DataUnit();
                const DataUnit attrs = attr_length ? octets(attr_length) : DataUnit();
                const DataUnit expected = codec_frame(*model, oi, attrs);
                ASSERT_EQ(frames.frame(oi, attrs), expected)
                    << "invoke " << shape.invoke << ", instance " << oi.length() << ", list "
                    << attrs.length();
                ++compared;
            }
        }
    }
    // The full count is 5 models by 207 lists by 4 instances, 4140. The bound catches loops that
    // ran short and so compared too little.
    EXPECT_GT(compared, 4000);
}

TEST(MessageFrames, AModelWithAFieldAfterItsClassIsRefused) {
    auto model = [] { return reply_model(7, Address(3, 8, DataUnit("a")), Address(), octets(4)); };
    std::vector<MessagePtr> refused;
    // Each setter gets a fresh model that is acceptable until then, so a refusal has exactly one
    // cause.
    auto add = [&](auto&& set) {
        MessagePtr m = model();
        set(*m);
        refused.push_back(std::move(m));
    };
    add([](Message& m) { m.set_oi(value_of(octets(3))); });
    add([](Message& m) { m.set_attr_list(value_of(octets(3))); });
    add([](Message& m) { m.set_ref_oi(value_of(octets(3))); });
    add([](Message& m) { m.set_scope(MessScope(1, 1)); });
    add([](Message& m) { m.set_filter(value_of(octets(1))); });
    add([](Message& m) { m.set_sync(MessSync(1)); });
    add([](Message& m) { m.set_current_time(value_of(octets(5))); });
    add([](Message& m) { m.set_err_param(2, value_of(octets(1))); });
    add([](Message& m) { m.set_err_word(3); });
    for (const auto& m : refused) {
        qxwire::MessageFrames frames(*m);
        EXPECT_FALSE(frames.ok()) << m->to_string();
        // A refused object still answers frame(), with an empty unit, so the result's length tells
        // a caller that did not ask ok() first.
        EXPECT_TRUE(frames.frame(octets(1), octets(1)).empty());
    }
    // Every field up to the class is shared.
    MessagePtr full = model();
    full->set_mode(MODE_UNCONFIRMED);
    full->set_form(FORM_SCOPED);
    full->set_trailer_kind(2);
    full->set_trailer(value_of(octets(6)));
    qxwire::MessageFrames frames(*full);
    ASSERT_TRUE(frames.ok());
    EXPECT_EQ(frames.frame(octets(4), octets(9)), codec_frame(*full, octets(4), octets(9)));
}

TEST(MessageFrames, AFrameParsesWithAnIndependentBerReaderAndDecodes) {
    // As a BER integer 70000 (0x011170) takes three contents bytes, so the id is checked beyond
    // the one-byte case.
    MessagePtr model = reply_model(70000, Address(3, 8, DataUnit("{,,,127.0.0.1:0}")),
                                   Address(3, 8, DataUnit("mgr:1")), octets(10));
    qxwire::MessageFrames frames(*model);
    ASSERT_TRUE(frames.ok());
    const DataUnit oi = octets(40, 0x4F), attrs = octets(200);
    const DataUnit frame = frames.frame(oi, attrs);
    ASSERT_GT(frame.length(), qxwire::frame_header_size);
    // The four header bytes are a big-endian count of what follows them, without the header
    // itself: 00 00 01 2C announces 300 bytes in a frame of 304.
    const std::uint32_t announced = (std::uint32_t{frame.data()[0]} << 24) |
                                    (std::uint32_t{frame.data()[1]} << 16) |
                                    (std::uint32_t{frame.data()[2]} << 8) | frame.data()[3];
    ASSERT_EQ(announced, frame.length() - qxwire::frame_header_size);
    const DataUnit body(frame.data() + 4, frame.length() - 4);

    qxwire::Pdu pdu;
    std::string error;
    ASSERT_TRUE(qxwire::decode_pdu(body.data(), body.length(), pdu, error)) << error;
    ASSERT_TRUE(pdu.is_message());
    EXPECT_EQ(pdu.message->invoke_id(), 70000);
    EXPECT_EQ(pdu.message->linked(), 1);
    EXPECT_EQ(pdu.message->oi().encoding(), oi);
    EXPECT_EQ(pdu.message->attr_list().encoding(), attrs);

    // The skip comes after the decoder's checks, so those still count on a host without the tool.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl not installed";
    char path[] = "/tmp/qx_frames_XXXXXX";
    // mkstemp writes the chosen name over the X's, so path has to be a writable array and the
    // command can be built only afterwards.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const bool written =
        ::write(fd, body.data(), body.length()) == static_cast<ssize_t>(body.length());
    ::close(fd);
    ASSERT_TRUE(written);
    const std::string cmd = std::string("openssl asn1parse -inform DER -i -in ") + path + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string listing;
    char buf[4096];
    // Reading to the end of the pipe before pclose keeps the child from blocking on a full pipe
    // while its exit status is awaited.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        listing.append(buf, n);
    const int status = ::pclose(p);
    ::unlink(path);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << listing;
    EXPECT_EQ(listing.find("Error"), std::string::npos) << listing;
    // The PDU, then the instance [10] and the list [19] as the last two fields.
    EXPECT_NE(listing.find("appl [ 0 ]"), std::string::npos) << listing;
    const auto instance = listing.find("cont [ 10 ]");
    const auto list = listing.find("cont [ 19 ]");
    ASSERT_NE(instance, std::string::npos) << listing;
    ASSERT_NE(list, std::string::npos) << listing;
    EXPECT_LT(instance, list);
    // Searching from list + 1 steps past the list's own match, so a hit could only be a context
    // field printed after it.
    EXPECT_EQ(listing.find("cont [", list + 1), std::string::npos) << listing;
}

} // namespace
