// Each model's descriptor, the host catalog's row for it and what the loaded library answers
// through the binary interface agree: the host shows what the library was built from, and the
// library does what its descriptor says.
#include <gtest/gtest.h>

#include <cstdio>
#include <ormel_channels/model_descriptors.hpp>
#include <ormel_channels/tdl_descriptor.hpp>
#include <string>
#include <vector>

#include "host_fixture.hpp"
#include "model_catalog.hpp"
#include "tdl_runs.hpp"

namespace {

using ormel::model_descriptor;
using ormel::parameter_descriptor;
using ormel::testing::plugin;
using ormel::testing::tdl_plugin;

// A limit as the library writes it: 17 significant digits, shortest form.
std::string limit_text(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

std::string expected_range(const parameter_descriptor& p) {
    if (!p.has_range()) return "";
    return std::string(1, p.range.open) + limit_text(p.range.lower) + "," + limit_text(p.range.upper) +
           std::string(1, p.range.close);
}

}  // namespace

TEST(ModelDescriptors, TheLibraryOffersTheDescribedModelsInTheirOrder) {
    std::vector<std::string> described;
    for (const model_descriptor* m : ormel::models::all) described.push_back(m->name);
    EXPECT_EQ(plugin()->model_names(), described);
}

TEST(ModelDescriptors, TheLibraryAnswersEachParameterAsItsDescriptorSays) {
    for (const model_descriptor* m : ormel::models::all) {
        SCOPED_TRACE(m->name);
        ormel::host::element e(plugin(), m->name);
        for (const parameter_descriptor& p : *m) {
            SCOPED_TRACE(p.name);
            EXPECT_EQ(e.parameter_kind(p.name), p.kind);
            const char* range = e.describe_parameter(p.name);
            EXPECT_EQ(range ? std::string(range) : std::string(), expected_range(p));
            // A scalar the model has is stored (0, or 2 outside its range); a vector's name is no
            // scalar (1, the value appended to the vector).
            const int answer = e.set_parameter(p.name, p.is_vector() ? 0.0 : p.default_value);
            if (p.is_vector())
                EXPECT_EQ(answer, 1);
            else
                EXPECT_NE(answer, 1);
        }
        EXPECT_EQ(e.set_parameter("NOT_A_PARAMETER", 1.0), 1);
        EXPECT_EQ(e.parameter_kind("NOT_A_PARAMETER"), ORMEL_PARAMETER_SCALAR);
    }
}

// The block-noise models take NSAMP samples per evaluation; a model with its own block takes that.
TEST(ModelDescriptors, SamplesPerEvaluationFollowTheDescribedBlockOrNsampDefault) {
    for (const model_descriptor* m : ormel::models::all) {
        SCOPED_TRACE(m->name);
        ormel::host::element e(plugin(), m->name);
        if (m->block_samples > 0) {
            EXPECT_EQ(e.samples_produced(0), static_cast<int>(m->block_samples));
        } else if (m->find("NSAMP")) {
            EXPECT_EQ(e.samples_produced(0), static_cast<int>(m->default_of("NSAMP")));
            EXPECT_EQ(e.samples_consumed(0), static_cast<int>(m->default_of("NSAMP")));
        }
    }
}

// Port counts and sample types: a power-input model's second port is real, every signal port the
// descriptor's type. Both plug-ins' models.
TEST(ModelDescriptors, PortsAreTheDescribedCountAndSampleType) {
    std::vector<std::pair<const model_descriptor*, std::shared_ptr<ormel::host::plugin_library>>> loaded;
    for (const model_descriptor* m : ormel::models::all) loaded.emplace_back(m, plugin());
    loaded.emplace_back(&ormel::models::tdl, tdl_plugin());
    for (const auto& [m, library] : loaded) {
        SCOPED_TRACE(m->name);
        ormel::host::element e(library, m->name);
        EXPECT_EQ(e.num_inputs(), m->inputs);
        EXPECT_EQ(e.num_outputs(), 1);
        EXPECT_EQ(e.input_type(0), m->signal_type);
        EXPECT_EQ(e.output_type(0), m->signal_type);
        if (m->power_input()) {
            EXPECT_EQ(e.input_type(1), ORMEL_SIGNAL_REAL);
        }
    }
}

// A model's per-path vectors are vector settings it has, and every model with paths names its delays.
TEST(ModelDescriptors, PathParametersAreTheModelsOwnVectors) {
    std::vector<const model_descriptor*> described(std::begin(ormel::models::all), std::end(ormel::models::all));
    described.push_back(&ormel::models::tdl);
    for (const model_descriptor* m : described) {
        SCOPED_TRACE(m->name);
        const ormel::path_parameter_names& path = m->path;
        if (m->max_paths == 0) continue;
        EXPECT_NE(std::string(path.delays), "");
        for (const char* name : {path.delays, path.powers_db, path.gains, path.phases}) {
            if (*name == '\0') continue;
            SCOPED_TRACE(name);
            const parameter_descriptor* p = m->find(name);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->is_vector());
            EXPECT_EQ(p->role, ormel::parameter_role::setting);
        }
        EXPECT_NE(std::string(path.powers_db).empty(), std::string(path.gains).empty());
    }
}

TEST(ModelDescriptors, EachCatalogRowShowsItsDescriptorsSettings) {
    // The eight models, then the second plug-in's.
    std::vector<const model_descriptor*> described(std::begin(ormel::models::all), std::end(ormel::models::all));
    described.push_back(&ormel::models::tdl);
    ASSERT_EQ(ormel::host::model_catalog().size(), described.size());
    for (const model_descriptor* m : described) {
        SCOPED_TRACE(m->name);
        const ormel::host::model_entry* row = ormel::host::find_model(m->name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->facts, m);
        EXPECT_EQ(row->block_samples, m->block_samples);
        EXPECT_EQ(row->max_paths, m->max_paths);
        EXPECT_EQ(row->path_count_parameter, m->path_count_parameter);
        EXPECT_EQ(row->doppler != nullptr, m->doppler != ormel::doppler_rule::none);
        EXPECT_EQ(row->summary, m->summary);
        EXPECT_EQ(row->role, m->role);
        EXPECT_EQ(row->complex_noise, m->complex_noise());
        EXPECT_EQ(row->power_input, m->power_input());
        std::vector<const parameter_descriptor*> settings;
        for (const parameter_descriptor& p : *m)
            if (p.role == ormel::parameter_role::setting) settings.push_back(&p);
        ASSERT_EQ(row->parameters.size(), settings.size());
        for (std::size_t i = 0; i < settings.size(); ++i) {
            const ormel::host::parameter_entry& shown = row->parameters[i];
            SCOPED_TRACE(shown.name);
            EXPECT_EQ(shown.name, settings[i]->name);
            EXPECT_EQ(shown.unit, settings[i]->unit);
            if (settings[i]->is_vector()) continue;
            EXPECT_EQ(shown.default_value, settings[i]->default_value);
            EXPECT_EQ(ormel::host::parse_number(shown.default_text, shown.name), settings[i]->default_value);
        }
    }
}
