// A host compiled against system_model_base may call an element's operations through its virtual
// table instead of the hooks, so the table's order is a binary contract of its own. These tests
// call each operation by its documented slot, as such a host does, and each hook by its number, on
// an element whose every operation leaves its own number behind: a reordered, inserted or removed
// declaration (query_11 is declared before query_10 on purpose) lands a call on the wrong one.
#include <gtest/gtest.h>
#include <ormel_channels/ormel_channels.h>

#include <cstdint>
#include <ormel_channels/system_model_base.hpp>
#include <string>
#include <vector>

#include "library/model_registry.hpp"

namespace {

using ormel::dravik::opaque_words;
using ormel::dravik::system_model_base;

// Operation n (numbered in declaration order, the destructor 0) records n in `reached` and answers
// n where it answers a number.
class numbered final : public system_model_base {
public:
    // No operation records -1, so that value means nothing has been called since the last reset.
    // Only the most recent number is kept: if one call reaches two operations, the later one is
    // seen.
    int reached = -1;
    // The two vectors exist so that operations 26 and 27 have something of the element's own to
    // return. Their addresses let a test tell the right pointer from any other non-null one.
    std::vector<double> vector;
    std::vector<std::string> text_vector;

    // The assignment's value is the answer, so recording and returning cannot disagree. Overrides
    // that return double convert it, e.g. operation 3 answers 3.0.
    int mark(int n) { return reached = n; }
    // Every number passed here is non-zero, so the answer is true for all the bool operations. It
    // cannot tell one from another; only `reached` can.
    bool flag(int n) { return mark(n) != 0; }

    // The base class's declaration order fixes the slots, so moving an override within this class
    // changes nothing. What has to agree with the base is the number given to mark() or flag().
    int get_input_type(const int*) override { return mark(1); }
    int get_output_type(const int*) override { return mark(2); }
    double get_input_resistance(const int*) override { return mark(3); }
    double get_output_resistance(const int*) override { return mark(4); }
    int num_inputs() override { return mark(5); }
    int num_outputs() override { return mark(6); }
    bool is_input_flagged(const int*) override { return flag(7); }
    bool is_output_flagged(const int*) override { return flag(8); }
    // From here the numeral in a name is not a reliable guide to the operation number: action_8 is
    // operation 9 and query_9 is operation 10.
    void action_8(const opaque_words&) override { mark(9); }
    int query_9(const opaque_words&) override { return mark(10); }
    int query_11(const opaque_words&) override { return mark(11); }
    int query_10(const opaque_words&) override { return mark(12); }
    double query_12(const opaque_words&) override { return mark(13); }
    void propagate_sample_interval() override { mark(14); }
    void propagate_carrier_frequency() override { mark(15); }
    // Another pair whose names run against the declaration order: query_16 is operation 16 and
    // query_15 is operation 17.
    bool query_16(const opaque_words&) override { return flag(16); }
    bool query_15(const opaque_words&) override { return flag(17); }
    int evaluate() override { return mark(18); }
    int prepare() override { return mark(19); }
    int teardown() override { return mark(20); }
    int samples_consumed(const int*) override { return mark(21); }
    int samples_produced(const int*) override { return mark(22); }
    int spare_query() override { return mark(23); }
    void action_18(const std::string&, const std::uintptr_t (&)[13]) override { mark(24); }
    bool rewrite_values(std::vector<double>&, double) override { return flag(25); }
    // The pointer refers to a member, so it is valid only while the element lives.
    std::vector<double>* find_vector_parameter(const std::string&) override {
        mark(26);
        return &vector;
    }
    std::vector<std::string>* find_text_vector_parameter(const std::string&) override {
        mark(27);
        return &text_vector;
    }
    bool set_text_parameter(const std::string&, const std::string&) override { return flag(28); }
    int set_parameter(const std::string&, double) override { return mark(29); }
    // The number travels as text, "30" here, so a caller can check the returned string as well as
    // `reached`.
    std::string get_parameter_info(const std::string&) override { return std::to_string(mark(30)); }
    std::string describe_parameter(const std::string&) override { return std::to_string(mark(31)); }
    int get_parameter_kind(const std::string&) override { return mark(32); }
    int query_32(const opaque_words&) override { return mark(33); }
};

// Constructed during static initialization, before any test runs. The name must stay the same as
// the one make() looks up.
const ormel::dravik::model_registration<numbered> registration{"numbered"};

// The downcast is unchecked and holds only because the entry under this name was registered for
// numbered. The caller owns the element; each test deletes it through the base pointer at its end.
numbered* make() { return static_cast<numbered*>(ormel::dravik::model_registry().at("numbered")()); }

}  // namespace

#if defined(__GXX_ABI_VERSION)
// The Itanium C++ ABI, as GCC and Clang lay tables out: the virtual-table pointer first in the
// object, the destructor in two slots (complete and deleting), then each operation in declaration
// order, called with the object first (after the result's address for a class returned by value).
TEST(VirtualTable, EachDocumentedSlotReachesItsOperation) {
    numbered* e = make();
    // Casting to the base first gives the address of the base subobject, whose first word is the
    // table pointer. The table is then read as an array of untyped addresses.
    void* const* table = *reinterpret_cast<void* const* const*>(static_cast<system_model_base*>(e));
    // The two destructor entries take indexes 0 and 1, so operation 1 sits at index 2 and
    // operation 33 at index 34.
    const auto slot = [&](int operation) { return table[operation + 1]; };
    const int port = 0;
    const opaque_words words{};
    const std::string name = "X";
    std::vector<double> values;
    const std::uintptr_t thirteen[13] = {};
    using port_int = int (*)(void*, const int*);
    using port_double = double (*)(void*, const int*);
    using port_bool = bool (*)(void*, const int*);
    using plain_int = int (*)(void*);
    using plain_void = void (*)(void*);
    using words_void = void (*)(void*, const opaque_words&);
    using words_int = int (*)(void*, const opaque_words&);
    using words_double = double (*)(void*, const opaque_words&);
    using words_bool = bool (*)(void*, const opaque_words&);
    using name_text = std::string (*)(void*, const std::string&);

    // The call through the slot is written as an argument, so it has finished before this body
    // reads `reached`. Answers of type int and bool widen to double, true becoming 1. Resetting to
    // -1 keeps a slot that records nothing from passing on the previous call's number.
    const auto expect = [&](int operation, double answer, double expected) {
        EXPECT_EQ(e->reached, operation) << "slot of operation " << operation;
        EXPECT_EQ(answer, expected) << "slot of operation " << operation;
        e->reached = -1;
    };
    // Each cast must spell out the operation's exact parameters and return type, with the object
    // added in front, because the compiler cannot check an untyped slot against its declaration.
    expect(1, reinterpret_cast<port_int>(slot(1))(e, &port), 1);
    expect(2, reinterpret_cast<port_int>(slot(2))(e, &port), 2);
    expect(3, reinterpret_cast<port_double>(slot(3))(e, &port), 3);
    expect(4, reinterpret_cast<port_double>(slot(4))(e, &port), 4);
    expect(5, reinterpret_cast<plain_int>(slot(5))(e), 5);
    expect(6, reinterpret_cast<plain_int>(slot(6))(e), 6);
    expect(7, reinterpret_cast<port_bool>(slot(7))(e, &port), true);
    expect(8, reinterpret_cast<port_bool>(slot(8))(e, &port), true);
    // An operation without an answer is called in its own statement. The two zeros given to
    // expect() then match trivially, leaving `reached` as the real check.
    reinterpret_cast<words_void>(slot(9))(e, words);
    expect(9, 0, 0);
    expect(10, reinterpret_cast<words_int>(slot(10))(e, words), 10);
    expect(11, reinterpret_cast<words_int>(slot(11))(e, words), 11);  // query_11
    expect(12, reinterpret_cast<words_int>(slot(12))(e, words), 12);  // query_10
    expect(13, reinterpret_cast<words_double>(slot(13))(e, words), 13);
    reinterpret_cast<plain_void>(slot(14))(e);
    expect(14, 0, 0);
    reinterpret_cast<plain_void>(slot(15))(e);
    expect(15, 0, 0);
    expect(16, reinterpret_cast<words_bool>(slot(16))(e, words), true);
    expect(17, reinterpret_cast<words_bool>(slot(17))(e, words), true);
    expect(18, reinterpret_cast<plain_int>(slot(18))(e), 18);
    expect(19, reinterpret_cast<plain_int>(slot(19))(e), 19);
    expect(20, reinterpret_cast<plain_int>(slot(20))(e), 20);
    expect(21, reinterpret_cast<port_int>(slot(21))(e, &port), 21);
    expect(22, reinterpret_cast<port_int>(slot(22))(e, &port), 22);
    expect(23, reinterpret_cast<plain_int>(slot(23))(e), 23);
    reinterpret_cast<void (*)(void*, const std::string&, const std::uintptr_t(&)[13])>(slot(24))(e, name, thirteen);
    expect(24, 0, 0);
    expect(25, reinterpret_cast<bool (*)(void*, std::vector<double>&, double)>(slot(25))(e, values, 1.0), true);
    // The pointer comparison happens inside the argument, so expect() receives true only when the
    // element's own member came back.
    expect(26, reinterpret_cast<std::vector<double>* (*)(void*, const std::string&)>(slot(26))(e, name) == &e->vector,
           true);
    expect(27,
           reinterpret_cast<std::vector<std::string>* (*)(void*, const std::string&)>(slot(27))(e, name) ==
               &e->text_vector,
           true);
    expect(28, reinterpret_cast<bool (*)(void*, const std::string&, const std::string&)>(slot(28))(e, name, name),
           true);
    expect(29, reinterpret_cast<int (*)(void*, const std::string&, double)>(slot(29))(e, name, 1.0), 29);
    // The function type has to return std::string by value, since that makes the compiler pass the
    // result's address ahead of the object. With another return type the object would arrive in
    // the wrong position.
    expect(30, reinterpret_cast<name_text>(slot(30))(e, name) == "30", true);
    expect(31, reinterpret_cast<name_text>(slot(31))(e, name) == "31", true);
    expect(32, reinterpret_cast<int (*)(void*, const std::string&)>(slot(32))(e, name), 32);
    expect(33, reinterpret_cast<words_int>(slot(33))(e, words), 33);
    delete static_cast<system_model_base*>(e);
}
#endif

// Every hook a host calls by number reaches the operation the interface documents for it.
TEST(VirtualTable, EachHookReachesItsOperation) {
    numbered* e = make();
    // The conversion to void* discards the type, so the base cast comes first and the handle holds
    // the base subobject's address.
    void* const handle = static_cast<system_model_base*>(e);
    const auto hook = [](unsigned number) { return get_model_hook_server(number); };
    int port = 0;
    // Only the operation reached is checked here. Answers are compared separately for the port_int
    // and text hooks, and dropped for the rest.
    const auto expect = [&](unsigned number, int operation) {
        EXPECT_EQ(e->reached, operation) << "hook " << number;
        e->reached = -1;
    };
    // Each row pairs a hook number with its operation. Rows are grouped by function type, not by
    // position, which is why 21 and 22 follow 2.
    const unsigned port_int_hooks[][2] = {{ORMEL_HOOK_GET_INPUT_TYPE, 1},
                                          {ORMEL_HOOK_GET_OUTPUT_TYPE, 2},
                                          {ORMEL_HOOK_SAMPLES_CONSUMED, 21},
                                          {ORMEL_HOOK_SAMPLES_PRODUCED, 22}};
    for (const auto& [number, operation] : port_int_hooks) {
        EXPECT_EQ(reinterpret_cast<ormel_hook_port_int_fn>(hook(number))(handle, &port), static_cast<int>(operation));
        expect(number, static_cast<int>(operation));
    }
    // All pairs in a braced list must have the same type, or the loop does not compile.
    for (const auto& [number, operation] :
         {std::pair{ORMEL_HOOK_GET_INPUT_RESISTANCE, 3}, std::pair{ORMEL_HOOK_GET_OUTPUT_RESISTANCE, 4}}) {
        reinterpret_cast<ormel_hook_port_double_fn>(hook(number))(handle, &port);
        expect(number, operation);
    }
    for (const auto& [number, operation] :
         {std::pair{ORMEL_HOOK_NUM_INPUTS, 5}, std::pair{ORMEL_HOOK_NUM_OUTPUTS, 6}, std::pair{ORMEL_HOOK_EVALUATE, 18},
          std::pair{ORMEL_HOOK_PREPARE, 19}, std::pair{ORMEL_HOOK_TEARDOWN, 20}}) {
        reinterpret_cast<ormel_hook_int_fn>(hook(number))(handle);
        expect(number, operation);
    }
    for (const auto& [number, operation] :
         {std::pair{ORMEL_HOOK_IS_INPUT_FLAGGED, 7}, std::pair{ORMEL_HOOK_IS_OUTPUT_FLAGGED, 8}}) {
        reinterpret_cast<ormel_hook_port_bool_fn>(hook(number))(handle, &port);
        expect(number, operation);
    }
    // The hook takes five separate words where the operation takes one opaque_words reference.
    reinterpret_cast<ormel_hook_words_void_fn>(hook(ORMEL_HOOK_ACTION_8))(handle, 0, 0, 0, 0, 0);
    expect(ORMEL_HOOK_ACTION_8, 9);
    // Hook names follow the operation names, not the declaration order, so QUERY_10 expects 12 and
    // QUERY_11 expects 11.
    for (const auto& [number, operation] : {std::pair{ORMEL_HOOK_QUERY_9, 10}, std::pair{ORMEL_HOOK_QUERY_10, 12},
                                            std::pair{ORMEL_HOOK_QUERY_11, 11}, std::pair{ORMEL_HOOK_QUERY_32, 33}}) {
        reinterpret_cast<ormel_hook_words_int_fn>(hook(number))(handle, 0, 0, 0, 0, 0);
        expect(number, operation);
    }
    reinterpret_cast<ormel_hook_words_double_fn>(hook(ORMEL_HOOK_QUERY_12))(handle, 0, 0, 0, 0, 0);
    expect(ORMEL_HOOK_QUERY_12, 13);
    for (const auto& [number, operation] :
         {std::pair{ORMEL_HOOK_PROPAGATE_SAMPLE_INTERVAL, 14}, std::pair{ORMEL_HOOK_PROPAGATE_CARRIER_FREQUENCY, 15}}) {
        reinterpret_cast<ormel_hook_void_fn>(hook(number))(handle);
        expect(number, operation);
    }
    for (const auto& [number, operation] : {std::pair{ORMEL_HOOK_QUERY_15, 17}, std::pair{ORMEL_HOOK_QUERY_16, 16}}) {
        reinterpret_cast<ormel_hook_words_bool_fn>(hook(number))(handle, 0, 0, 0, 0, 0);
        expect(number, operation);
    }
    // Thirteen zeros follow the name, one for each element of the array that the operation takes
    // by reference.
    reinterpret_cast<ormel_hook_action_18_fn>(hook(ORMEL_HOOK_ACTION_18))(handle, "X", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                          0, 0);
    expect(ORMEL_HOOK_ACTION_18, 24);
    double values[1] = {0.0};
    // The values cross as a pointer and a count of 1, while the operation itself works on a
    // std::vector.
    reinterpret_cast<ormel_hook_rewrite_values_fn>(hook(ORMEL_HOOK_REWRITE_VALUES))(handle, values, 1, 0.0);
    expect(ORMEL_HOOK_REWRITE_VALUES, 25);
    const double value = 1.0;
    // No operation sets a single element, so this hook is expected to reach the lookup, operation
    // 26. What it then does with the vector is not checked. The text version below likewise
    // expects 27.
    reinterpret_cast<ormel_hook_set_vector_parameter_element_fn>(hook(ORMEL_HOOK_SET_VECTOR_PARAMETER_ELEMENT))(
        handle, "X", &value, 0);
    expect(ORMEL_HOOK_SET_VECTOR_PARAMETER_ELEMENT, 26);
    reinterpret_cast<ormel_hook_set_text_vector_parameter_element_fn>(
        hook(ORMEL_HOOK_SET_TEXT_VECTOR_PARAMETER_ELEMENT))(handle, "X", "Y", 0);
    expect(ORMEL_HOOK_SET_TEXT_VECTOR_PARAMETER_ELEMENT, 27);
    reinterpret_cast<ormel_hook_set_text_parameter_fn>(hook(ORMEL_HOOK_SET_TEXT_PARAMETER))(handle, "X", "Y");
    expect(ORMEL_HOOK_SET_TEXT_PARAMETER, 28);
    reinterpret_cast<ormel_hook_set_parameter_fn>(hook(ORMEL_HOOK_SET_PARAMETER))(handle, "X", 1.0);
    expect(ORMEL_HOOK_SET_PARAMETER, 29);
    for (const auto& [number, operation] :
         {std::pair{ORMEL_HOOK_GET_PARAMETER_INFO, 30}, std::pair{ORMEL_HOOK_DESCRIBE_PARAMETER, 31}}) {
        const char* text = reinterpret_cast<ormel_hook_text_fn>(hook(number))(handle, "X");
        // Building a std::string from a null pointer is undefined, so null is replaced by an empty
        // text, which fails the comparison with "30" or "31" instead.
        EXPECT_EQ(std::string(text ? text : ""), std::to_string(operation)) << "hook " << number;
        expect(number, operation);
    }
    reinterpret_cast<ormel_hook_name_int_fn>(hook(ORMEL_HOOK_GET_PARAMETER_KIND))(handle, "X");
    expect(ORMEL_HOOK_GET_PARAMETER_KIND, 32);
    // The handle refers to this same object, so no hook may be called with it after this point.
    delete static_cast<system_model_base*>(e);
}
