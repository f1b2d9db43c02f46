#pragma once

#include "XSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Holds a control in a window on the (virtual) screen, so that it can take keyboard focus.
struct OnScreen
{
    explicit OnScreen (juce::Component& control)
    {
        window.setBounds (100, 100, 400, 400);
        window.addAndMakeVisible (control);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    ~OnScreen() { window.removeFromDesktop(); }
    juce::Component window;
};

// JUCE's windowing for a console test program under Xvfb, which runs no window manager.
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        prepareXForJuce();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

inline const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment);
