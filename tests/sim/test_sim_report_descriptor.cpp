// The descriptor of a simulated interface must tell the host the report lengths the
// interface really has: the parser gives them back, id byte included.
#include "HidReportDescriptor.h"
#include "SimDevice.h"
#include "SimReportDescriptor.h"

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::sim;

namespace {

struct DescriptorCase {
    SimInterface iface;
    int reportLength;
    hid::HidReportLengths lengths;
    std::uint16_t usagePage;
};

class SimReportDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(SimReportDescriptorTest, ParsesToTheInterfaceLengths)
{
    const DescriptorCase &c = GetParam();
    std::string error;
    const auto parsed = hid::HidReportDescriptor::parse(simReportDescriptor(c.iface, c.reportLength), &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->lengths, c.lengths);
    EXPECT_FALSE(parsed->inputNumbered || parsed->featureNumbered);
    ASSERT_EQ(parsed->collections.size(), 1u);
    EXPECT_EQ(parsed->collections[0].usagePage, c.usagePage);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, SimReportDescriptorTest,
    ::testing::Values(DescriptorCase{SimInterface::Feature, SimFeatureReportLength, {0, 0, SimFeatureReportLength}, 0xFF00},
                      DescriptorCase{SimInterface::Feature, 10, {0, 0, 10}, 0xFF00},
                      DescriptorCase{SimInterface::Input, SimInputReportLength, {SimInputReportLength, 0, 0}, 0xFF01}));

} // namespace
