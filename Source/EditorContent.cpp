/*
 * Builds one dial for each float parameter, each in its own accent colour, and the freeze button
 * for the loop parameter, all sharing one undo manager. Each control's parameter is looked up by
 * ID and dereferenced at once, so every ID must be in the processor's layout.
 */
#include "EditorContent.h"
#include "MyColours.h"
#include "ParameterIds.h"

EditorContent::EditorContent (juce::AudioProcessorValueTreeState& state,
                              juce::UndoManager* undoManager)
    : apvts (state)
    , timeDial (*apvts.getParameter (ParameterIds::time), undoManager, MyColours::red)
    , dampingDial (*apvts.getParameter (ParameterIds::damping), undoManager, MyColours::blue)
    , spaceDial (*apvts.getParameter (ParameterIds::space), undoManager, MyColours::green)
    , mixDial (*apvts.getParameter (ParameterIds::mix), undoManager, MyColours::grey)
    , freezeButton (*apvts.getParameter (ParameterIds::loop), undoManager)
{
    setWantsKeyboardFocus (true);
    // Tab and Shift+Tab move among these children only, in the explicit order set below.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    // Tab follows this order, not the screen's.
    timeDial.setExplicitFocusOrder (1);
    dampingDial.setExplicitFocusOrder (2);
    freezeButton.setExplicitFocusOrder (3);
    spaceDial.setExplicitFocusOrder (4);
    mixDial.setExplicitFocusOrder (5);

    for (auto* control : std::initializer_list<juce::Component*>{
             &timeDial, &dampingDial, &spaceDial, &mixDial, &freezeButton })
        addAndMakeVisible (control);
}

EditorContent::~EditorContent() = default;

bool EditorContent::keyPressed (const juce::KeyPress& key)
{
    // With the focus on the content itself, Tab (with any modifiers) leads into the controls.
    if (key.getKeyCode() == juce::KeyPress::tabKey && hasKeyboardFocus (false))
    {
        timeDial.grabKeyboardFocus();
        return true;
    }
    return false;
}

void EditorContent::resized()
{
    const auto cx = getWidth() / 2;
    // Positions are in design units, measured from the horizontal centre: width 350 gives cx 175,
    // putting timeDial at x 25 to 105.
    timeDial.setBounds (cx - 150, 50, 80, 96);
    spaceDial.setBounds (cx - 40, 50, 80, 96);
    dampingDial.setBounds (cx + 70, 50, 80, 96);
    mixDial.setBounds (cx - 60, 176, 120, 130);
    freezeButton.setBounds (cx - 24, 316, 48, 48);
}
