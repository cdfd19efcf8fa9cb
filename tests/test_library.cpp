// The real plug-in as a host loads it: its models, their names and the fixed answers of the exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.hpp"

using ormel::testing::plugin;

TEST(Library, OffersTheEightModelsInNameOrder) {
    const auto& e = plugin()->exports();
    ASSERT_EQ(e.num_models_supported(), 8);
    const std::vector<std::string> expected = {"awgn",     "awgnip", "cawgn", "cawgnip",
                                               "indoorch", "mnch",   "mrfc",  "mrfch"};
    EXPECT_EQ(plugin()->model_names(), expected);
    // Valid indices run from 0 to 7, so 8 is the first past the end and -1 the first before the
    // start. Both must answer null.
    EXPECT_EQ(e.model_name(8), nullptr);
    EXPECT_EQ(e.model_name(-1), nullptr);
}

TEST(Library, ModelNamesMatchCaseInsensitively) {
    const auto& e = plugin()->exports();
    for (const char* name : {"AWGN", "MrFcH", "IndoorCH"}) {
        void* handle = e.get_element_handle(name, false, 0, 0);
        EXPECT_NE(handle, nullptr) << name;
        e.destroy_element(handle);
    }
    // The whole name has to match: a trailing space, an empty name, a name with one letter too
    // many and a mere prefix of "mrfc" each get null. The second call varies the other arguments
    // to show that they make no difference to an unknown name.
    for (const char* name : {"awgn ", "", "awgnx", "mrf"}) {
        EXPECT_EQ(e.get_element_handle(name, false, 0, 0), nullptr) << name;
        EXPECT_EQ(e.get_element_handle(name, true, -1, 7), nullptr) << name;
    }
}

TEST(Library, FixedAnswersAndHookTable) {
    const auto& e = plugin()->exports();
    EXPECT_EQ(e.get_version(), 0x40000);
    EXPECT_STREQ(e.get_build_type(), "Release");
    EXPECT_STREQ(e.get_compiler_name(), "msvc");
    for (unsigned n = 0; n < 33; ++n) EXPECT_NE(e.get_model_hook_server(n), nullptr);
    EXPECT_EQ(e.get_model_hook_server(33), nullptr);
    // The largest 32-bit unsigned value turns into -1 when converted to a signed int, so an upper
    // bound checked after such a conversion would let it through.
    EXPECT_EQ(e.get_model_hook_server(4294967295u), nullptr);
}

TEST(Library, EveryModelAnswersFalseToTextParametersAndEmptyInfo) {
    for (const std::string& name : plugin()->model_names()) {
        auto element = ormel::testing::make_element(name);
        EXPECT_FALSE(element->set_text_parameter("SNR", "1")) << name;
        EXPECT_STREQ(element->parameter_info("SNR"), "") << name;
        EXPECT_FALSE(element->is_input_flagged(0)) << name;
        EXPECT_FALSE(element->is_output_flagged(0)) << name;
        EXPECT_EQ(element->num_outputs(), 1) << name;
    }
}
