#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look and feel: LookAndFeel_V4 with the embedded Chivo SemiBold as its default
// typeface and a corner resizer drawn in the palette.
class EditorLnf : public juce::LookAndFeel_V4
{
public:
    EditorLnf();
    ~EditorLnf() override;

    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver,
                            bool isMouseDragging) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorLnf)
};
