// Layout engine speed: relayout of the header logo tree and of a long column, and markup
// parsing throughput.
#include "ui/layout/Layout.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

using namespace tevrak::Layout;

namespace
{
/** The editor's header logo: a right-justified row of two fixed-width labels in a 400 x 22 area. */
struct HeaderLogo
{
    HeaderLogo()
    {
        root.setComponent (&content);
        root.applyMarkup ("Main arrange=horizontal { pliventa width=pliventaWidth, AAX width=AAXWidth }",
                          { { "pliventaWidth", "87" }, { "AAXWidth", "40" } });
        root.findSection ("Main")->setJustification (juce::Justification::right);
        root.findSection ("*/pliventa")->setComponent (new juce::Label ({}, "pliventa"), true);
        root.findSection ("*/AAX")->setComponent (new juce::Label ({}, "AAX"), true);
        content.setBounds (0, 0, 400, 22);
    }

    juce::Component content;
    Section root { "root" };
};

void headerRelayoutOnResize (benchmark::State& state)
{
    HeaderLogo logo;
    int width = 400;
    for (auto _ : state)
    {
        width = width == 400 ? 401 : 400; // every iteration really moves both labels
        logo.content.setSize (width, 22);
    }
}
BENCHMARK (headerRelayoutOnResize);

void headerRelayoutUnchanged (benchmark::State& state)
{
    HeaderLogo logo;
    for (auto _ : state)
        logo.root.updateLayout();
}
BENCHMARK (headerRelayoutUnchanged);

/** 50 children in a column over 2000 pixels; the argument selects unbounded children (0) or a mix
    of minimums and maximums (1), which exercises the waiting rule and removals. */
void columnOf50Over2000 (benchmark::State& state)
{
    Section column ("column");
    for (int i = 0; i < 50; ++i)
    {
        auto* child = column.addChild ("row" + juce::String (i));
        if (state.range (0) == 1)
        {
            child->setMinHeight ((i % 5) * 6);
            child->setMaxHeight (20 + (i % 7) * 15);
        }
    }
    int height = 2000;
    for (auto _ : state)
    {
        height = height == 2000 ? 1999 : 2000;
        column.setBounds ({ 0, 0, 300, height });
    }
}
BENCHMARK (columnOf50Over2000)->Arg (0)->Arg (1);

/** A chain of nested sections: every level's arrangement asks its whole subtree for limits, so a
    relayout costs depth squared. */
void nestedChainRelayout (benchmark::State& state)
{
    Section root ("root");
    auto* s = &root;
    for (int i = 0; i < state.range (0); ++i)
        s = s->addChild ("level");
    int height = 1000;
    for (auto _ : state)
    {
        height = height == 1000 ? 999 : 1000;
        root.setBounds ({ 0, 0, 300, height });
    }
}
BENCHMARK (nestedChainRelayout)->Arg (10)->Arg (100)->Arg (1000);

std::string syntheticMarkup (int sections)
{
    std::string text;
    for (int i = 0; i < sections; ++i)
    {
        text += "Row" + std::to_string (i) + " arrange=horizontal childSpacerSize=[2 4] margin=[1 2] {\n";
        text += "  Label width=labelWidth height=<rowHeight*2> justification=centredLeft,\n";
        text += "  Field relativeWidth=0.5 maxSize=[300 40] visibility=visible,\n";
        text += "  Unit size=[24 24] padding=[1 2 3 4]\n";
        text += "},\n";
    }
    return text;
}

void markupParse (benchmark::State& state)
{
    const auto text = syntheticMarkup ((int) state.range (0));
    const Constants constants { { "labelWidth", "80" }, { "rowHeight", "12" } };
    for (auto _ : state)
    {
        Section root ("root");
        applyMarkupText (root, text, constants);
        benchmark::DoNotOptimize (root.getChildren().size());
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (markupParse)->Arg (1)->Arg (50);

void markupTokenizeAndCheck (benchmark::State& state)
{
    const auto text = syntheticMarkup (50);
    for (auto _ : state)
        benchmark::DoNotOptimize (checkMarkupStructure (tokenizeMarkup (text), false).size());
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (markupTokenizeAndCheck);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // components need the framework's message machinery
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
