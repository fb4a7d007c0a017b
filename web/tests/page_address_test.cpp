// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/page_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/rules/lattice_params.h"

namespace feldorin {
namespace {

using Op = RecordedOp;

// The bare record shows what is left out: no ops field without ops, no zoom at scale 1. Its P is
// 0.1 + 0.2, which is not the double nearest 0.3, so all seventeen digits have to be written for
// the address to give the same P back. The calm colouring adds one field to each text, between the
// ops and the scale.
TEST(PageAddress, SaysWhatTheRenderLineSays) {
    const PictureRecord record{
        {240, 160, 0.6}, 11, {Op::Path, Op::Displacement}, {false, true, true}, 3};
    EXPECT_EQ(PageAddress(record), "size=240x160&p=0.6&seed=11&ops=path,disp&zoom=3");
    EXPECT_EQ(RenderCommandLine(record).text,
              "feldorin-cli render --size 240x160 --p 0.6 --seed 11 --ops path,disp --scale 3 "
              "-o picture.png");
    const PictureRecord bare{{300, 300, 0.1 + 0.2}, 0, {}, {true, false, false}, 1};
    EXPECT_EQ(PageAddress(bare), "size=300x300&p=0.30000000000000004&seed=0&max-cluster");
    PictureRecord calm = record;
    calm.calmColours = true;
    EXPECT_EQ(PageAddress(calm), "size=240x160&p=0.6&seed=11&ops=path,disp&colours=calm&zoom=3");
    EXPECT_EQ(RenderCommandLine(calm).text,
              "feldorin-cli render --size 240x160 --p 0.6 --seed 11 --ops path,disp --colours calm "
              "--scale 3 -o picture.png");
}

// Records as the window makes them, shown layers and hidden ones.
const std::vector<PictureRecord> kRecords{
    {{240, 160, 0.6}, 11, {}, {}, 1},
    {{240, 160, 0.6}, 11, {Op::Path, Op::Displacement}, {false, true, true}, 3},
    {{50, 4294967295u, 0.5927}, 4294967295u, {Op::Path}, {true, false, false}, 64},
    {{999999999, 50, 1}, 7, {Op::Path, Op::Path, Op::Displacement}, {false, false, true}, 1},
    {{77, 91, 0}, 1, {Op::Displacement, Op::Path, Op::Displacement}, {true, true, false}, 2},
    {{600, 400, 1e-300}, 9, {Op::Displacement, Op::Displacement}, {false, false, false}, 12},
    {{240, 160, 0.6}, 11, {Op::Path}, {false, true, false}, 2, 1, true},
    // Under the largest cluster the calm colouring does not show: neither says it.
    {{240, 160, 0.6}, 11, {Op::Displacement}, {true, false, true}, 1, 1, true},
};

// Goes from record to address and back for each row of kRecords, the largest 32-bit seed and a P
// of 1e-300 among them, so a number that lost digits or overflowed on the way would show here.
TEST(PageAddress, ReadsBackAsTheRecordOfTheSameRenderLine) {
    for (const PictureRecord& record : kRecords) {
        const std::string address = PageAddress(record);
        const AddressRead read = ReadPageAddress(address);
        // ASSERT rather than EXPECT, since the lines below dereference the record.
        ASSERT_TRUE(read.record.has_value()) << address << ": " << read.message;
        EXPECT_EQ(read.record->params, record.params) << address;
        EXPECT_EQ(read.record->seed, record.seed) << address;
        EXPECT_EQ(read.record->scale, record.scale) << address;
        // The one layer flag compared directly. The path and displacement flags may differ by
        // design: the fourth row has a Path op with its layer hidden, which the address does not
        // tell.
        EXPECT_EQ(read.record->flags.maxCluster, record.flags.maxCluster) << address;
        // In the last row the calm colouring is on under the largest cluster, so true && !true
        // expects it to come back off.
        EXPECT_EQ(read.record->calmColours, record.calmColours && !record.flags.maxCluster)
            << address;
        EXPECT_EQ(RenderCommandLine(*read.record).text, RenderCommandLine(record).text) << address;
        // Read back, the layers are those its ops make, so the line it gives is exact.
        EXPECT_TRUE(RenderCommandLine(*read.record).exact) << address;
        // Writing the address again must give the same text, even for the row whose calm colouring
        // was dropped.
        EXPECT_EQ(PageAddress(*read.record), address);
    }
}

// The fields stand nearly in reverse of the order PageAddress writes them, and P lacks its leading
// zero. The displacement flag has no field of its own: it follows from ops=disp, while the path
// stays off.
TEST(PageAddress, TakesTheFieldsInAnyOrder) {
    const AddressRead read =
        ReadPageAddress("zoom=2&ops=disp&seed=5&colours=calm&max-cluster&p=.75&size=60x70");
    ASSERT_TRUE(read.record.has_value()) << read.message;
    EXPECT_EQ(read.record->params, (LatticeParams{60, 70, 0.75}));
    EXPECT_EQ(read.record->ops, std::vector<Op>{Op::Displacement});
    EXPECT_TRUE(read.record->flags.displacement);
    EXPECT_FALSE(read.record->flags.path);
    EXPECT_TRUE(read.record->flags.maxCluster);
    EXPECT_EQ(read.record->scale, 2u);
    EXPECT_TRUE(read.record->calmColours);
}

// The message is a std::string because some of the expected texts are built at run time from the
// range limits.
struct RefusedCase {
    const char* fragment;
    std::string message;
};

// Two kinds of refusal are told apart. A fragment of the wrong shape (a field missing, repeated,
// unknown, or without its value) gets the one general message; a well-formed fragment with a bad
// number gets the message for that number. So 4294967296, one more than 32 bits hold, is answered
// by the seed's message, and a size of 40 by the range's.
TEST(PageAddress, RefusesWhatItCannotRead) {
    const std::string unread(kAddressMessage);
    const std::vector<RefusedCase> cases{
        {"", unread},
        {"size=240x160&p=0.6", unread},
        {"size=240x160&p=0.6&seed=11&seed=12", unread},
        {"size=240x160&p=0.6&seed=11&colour=calm", unread},
        {"size=240x160&p=0.6&seed=11&colours=program", unread},
        {"size=240x160&p=0.6&seed=11&colours=Calm", unread},
        {"size=240x160&p=0.6&seed=11&colours", unread},
        {"size=240x160&p=0.6&seed=11&colours=calm&colours=calm", unread},
        {"size=240x160&p=0.6&seed=11&", unread},
        {"size=240x160&p=0.6&seed=", unread},
        {"size=240x160&p=0.6&seed=11&max-cluster=1", unread},
        {"size=240x160&p=0.6&seed=11&ops", unread},
        {"size=240&p=0.6&seed=11", unread},
        {"size=240x160x3&p=0.6&seed=11", unread},
        {"size=240x160&p=0.6&seed=11&ops=path,fly", unread},
        {"size=240x160&p=0.6&seed=11&ops=path,", unread},
        {"size=240x160&p=0.6&seed=11&zoom=5", unread},
        {"size=240x160&p=0.6&seed=11&zoom=0", unread},
        {"size=240x160&p=0,6&seed=11", std::string(kNotANumberMessage)},
        {"size=240x160&p=1.5&seed=11", ProbabilityRangeMessage()},
        {"size=40x160&p=0.6&seed=11", SizeRangeMessage(kMinSizeX, kMaxSizeX)},
        {"size=240x-1&p=0.6&seed=11", std::string(kNotAnUnsignedMessage)},
        {"size=240x160&p=0.6&seed=4294967296", std::string(kSeedMessage)},
        {"size=240x160&p=0.6&seed=-1", std::string(kSeedMessage)},
    };
    // Each case checks both halves of the answer: no record, and the exact reason.
    for (const RefusedCase& c : cases) {
        const AddressRead read = ReadPageAddress(c.fragment);
        EXPECT_FALSE(read.record.has_value()) << c.fragment;
        EXPECT_EQ(read.message, c.message) << c.fragment;
    }
}

}  // namespace
}  // namespace feldorin
