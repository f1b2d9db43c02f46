// The dial and the freeze button on a real processor's parameters and undo manager, driven with
// real mouse events and key presses.
#include "Dial.h"
#include "FreezeButton.h"
#include "GuiEnvironment.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Builds a mouse event from the main mouse source at one position, which is used both as the
// event's position and as where the press began, with the given component as event and originating
// component and the current time for both timestamps. Pass a click count of 2 for a double click's
// events.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                          juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                          int clicks = 1)
{
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             juce::Time::getCurrentTime(),
             position,
             juce::Time::getCurrentTime(),
             clicks,
             false };
}

// Left button plus Shift, so that drag events built with it still show the button held; the dial
// tests use it for fine drags.
const auto shift =
    juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);

// Counts gesture begin and end notifications from a parameter, so a test can check that one drag
// is one gesture; value changes are ignored.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0, ends = 0;
};

class Controls : public ::testing::Test
{
protected:
    // Undoes everything the undo manager holds and returns how many steps that took. It leaves the
    // parameters at their values from before the first step, so a test that calls it can also
    // check what undo restored.
    int undoSteps()
    {
        int steps = 0;
        while (processor.undoManager.canUndo())
        {
            processor.undoManager.undo();
            ++steps;
        }
        return steps;
    }

    // As a host's automation sets it: no undo step.
    void set (juce::RangedAudioParameter& parameter, float value)
    {
        // Goes straight to the parameter in plain units, converted to 0..1, and bypasses the undo
        // manager, so it records no step.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    float valueOf (juce::RangedAudioParameter& parameter)
    {
        // The parameter's current value in plain units, e.g. 50 for a normalised 0.5 on the 0..100
        // range of TIME.
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    // Must stay declared before the three references below, which are initialised from it in
    // declaration order. getParameter is dereferenced unchecked, so each ID must exist.
    PluginProcessor processor;
    juce::RangedAudioParameter& time = *processor.apvts.getParameter ("TIME");
    juce::RangedAudioParameter& loop = *processor.apvts.getParameter ("LOOP");
    juce::RangedAudioParameter& damping = *processor.apvts.getParameter ("DAMPING");
};

class DialTest : public Controls
{
protected:
    void SetUp() override
    {
        // 80 by 96 matches the dial's bounds in the editor layout; the value box sits in the
        // bottom 24 pixels.
        dial.setBounds (0, 0, 80, 96);
        // On screen, so that the value editor can hold the keyboard focus.
        screen = std::make_unique<OnScreen> (dial);
        // Removed again in TearDown, before the dial and the parameter go away.
        time.addListener (&gestures);
    }
    void TearDown() override { time.removeListener (&gestures); }

    // The dial's second child is taken to be its value box and the first its name label; if the
    // dial adds its children in another order, these casts give null.
    Dial::TextBox& textBox() { return *dynamic_cast<Dial::TextBox*> (dial.getChildComponent (1)); }
    juce::Label& nameLabel() { return *dynamic_cast<juce::Label*> (dial.getChildComponent (0)); }

    // One press at the first y, a drag event for each further y, and a release at the last, all at
    // x 40. ys must not be empty, since the release reads its last element.
    void drag (std::initializer_list<float> ys,
               juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
    {
        auto first = true;
        for (const auto y : ys)
        {
            const auto event = mouseAt (dial, { 40.0f, y }, modifiers);
            if (first)
                dial.mouseDown (event);
            else
                dial.mouseDrag (event);
            first = false;
        }
        dial.mouseUp (mouseAt (dial, { 40.0f, *(ys.end() - 1) }, modifiers));
    }

    // To the value editor while it is open, else to the dial; then what the keys set in motion.
    bool press (const juce::KeyPress& key)
    {
        // While the value box is editing, keys go to its text editor and not the dial, as they
        // would under keyboard focus.
        auto* editor = textBox().getCurrentTextEditor();
        const auto handled = editor != nullptr ? editor->keyPressed (key) : dial.keyPressed (key);
        // Lets anything the key posted to the message queue run before the test looks at the
        // result.
        runPendingMessages();
        return handled;
    }

    void type (const char* keys)
    {
        // Each character is sent as a key whose code and text are both that character; this suits
        // digits, '.', '-' and letters as the typed-entry tests use them.
        for (auto* c = keys; *c != 0; ++c)
            press (juce::KeyPress (*c, {}, static_cast<juce::juce_wchar> (*c)));
    }

    // Bound to TIME and given the processor's undo manager, so its gestures become undo steps
    // there.
    Dial dial{ time, &processor.undoManager, juce::Colours::red };
    std::unique_ptr<OnScreen> screen;
    GestureRecorder gestures;
};
} // namespace

TEST_F (DialTest, ShowsNameAndValueBeforeTheFirstPaint)
{
    EXPECT_EQ (nameLabel().getText(), "TIME");
    // TIME's default is 50 percent, shown with one decimal.
    EXPECT_EQ (textBox().getText(), "50.0 %");
    set (time, 12.34f);
    EXPECT_EQ (textBox().getText(), "12.3 %")
        << "automation on the message thread updates the text at once";
    // The label's font height and the box's place in the bottom 24 pixels are checked before any
    // paint, so the dial must lay out its children when it is sized.
    EXPECT_EQ (nameLabel().getFont().getHeight(), 16.8f);
    EXPECT_EQ (textBox().getBounds(), juce::Rectangle<int> (0, 72, 80, 24));
}

TEST_F (DialTest, DragArithmetic)
{
    struct Case
    {
        const char* name;
        float start;
        std::initializer_list<float> ys;
        juce::ModifierKeys modifiers;
        float expected;
    };
    // The data imply one percent per pixel of vertical movement and a tenth of that with Shift.
    // For example, 20 dragged from y 60 to 10 is 50 pixels up, giving 70, or 25 with Shift. Past
    // an end the value clamps, and movement back counts from where it clamped: 90 dragged up 300
    // pixels stops at 100, then 10 pixels down gives 90, not 380.
    const Case cases[] = {
        { "50 up", 20, { 60, 10 }, juce::ModifierKeys::leftButtonModifier, 70 },
        { "50 up with Shift", 20, { 60, 10 }, shift, 25 },
        { "50 down in steps", 80, { 10, 30, 45, 60 }, juce::ModifierKeys::leftButtonModifier, 30 },
        { "past the top", 90, { 200, 0 }, juce::ModifierKeys::leftButtonModifier, 100 },
        { "past the top and back", 90, { 300, 0, 10 }, juce::ModifierKeys::leftButtonModifier, 90 },
        { "past the bottom and back",
          10,
          { 0, 300, 295 },
          juce::ModifierKeys::leftButtonModifier,
          5 },
        { "sideways", 40, { 50, 50 }, juce::ModifierKeys::leftButtonModifier, 40 },
    };
    for (const auto& c : cases)
    {
        set (time, c.start);
        drag (c.ys, c.modifiers);
        EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), c.expected, 1.0e-3f) << c.name;
        // The box's text must follow the parameter after every drag.
        EXPECT_EQ (textBox().getText(), time.getCurrentValueAsText()) << c.name;
    }
}

TEST_F (DialTest, OneDragIsOneGestureAndOneUndoStep)
{
    set (time, 20);
    // A net move of 50 pixels up from 20 gives 70; the undo step counted below then brings it back
    // to 20, which the last check confirms.
    drag ({ 60, 55, 50, 40, 30, 20, 10 });
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), 20.0f, 1.0e-3f);
}

TEST_F (DialTest, ArrowKeysStepAndClamp)
{
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);
    const juce::KeyPress shiftUp (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0);
    struct Case
    {
        float start;
        juce::KeyPress key;
        float expected;
        int undo;
    };
    // Up adds 1, Shift+Up adds 0.1 and Down subtracts 1, clamped to 0..100. A press that cannot
    // move the value, such as Up at 100, records no undo step.
    const Case cases[] = { { 49.5f, up, 50.5f, 1 },   { 49.5f, shiftUp, 49.6f, 1 },
                           { 49.5f, down, 48.5f, 1 }, { 100, up, 100, 0 },
                           { 99.5f, up, 100, 1 },     { 0, down, 0, 0 } };
    for (const auto& c : cases)
    {
        set (time, c.start);
        EXPECT_TRUE (dial.keyPressed (c.key));
        EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), c.expected, 1.0e-3f) << c.start;
        EXPECT_EQ (undoSteps(), c.undo) << c.start;
    }
    // Keys the dial does not use are reported as unhandled, so they can bubble to the editor.
    EXPECT_FALSE (dial.keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_FALSE (dial.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
}

TEST_F (DialTest, DoubleClickRestoresTheDefault)
{
    set (time, 12);
    // 12 returns to the default of 50 as one undo step.
    dial.mouseDoubleClick (mouseAt (dial, { 40, 50 }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), 50.0f, 1.0e-3f);
    EXPECT_EQ (textBox().getText(), "50.0 %");
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (DialTest, TypedEntry)
{
    struct Case
    {
        const char* keys;
        bool escape;
        float expected;
        const char* text;
        int undo;
    };
    // The first key opens the value box with that character in it. Letters and spaces are dropped
    // ("7a b5" gives 75), values clamp to 0..100, "12.345" is expected to give 12.34, Escape
    // leaves the value as it was, and applying the current value ("40.00" on 40) records no step.
    const Case cases[] = {
        { "75", false, 75, "75.0 %", 1 },    { "150", false, 100, "100 %", 1 },
        { "-20", false, 0, "0.00 %", 1 },    { "12.345", false, 12.34f, "12.3 %", 1 },
        { "7a b5", false, 75, "75.0 %", 1 }, { "123456", false, 100, "100 %", 1 },
        { "33", true, 40, "40.0 %", 0 },     { "40.00", false, 40, "40.0 %", 0 },
    };
    for (const auto& c : cases)
    {
        set (time, 40);
        // The first digit goes to the dial, because no editor is open yet, and must be taken as
        // the start of typing.
        EXPECT_TRUE (
            press (juce::KeyPress (c.keys[0], {}, static_cast<juce::juce_wchar> (c.keys[0]))));
        auto* editor = textBox().getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << c.keys;
        EXPECT_EQ (editor->getText(),
                   juce::String::charToString (static_cast<juce::juce_wchar> (c.keys[0])));
        type (c.keys + 1);
        press (juce::KeyPress (c.escape ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        // Return and Escape both close the box.
        EXPECT_EQ (textBox().getCurrentTextEditor(), nullptr) << c.keys;
        EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), c.expected, 1.0e-3f) << c.keys;
        EXPECT_EQ (textBox().getText(), c.text) << c.keys;
        EXPECT_EQ (undoSteps(), c.undo) << c.keys;
    }

    // Emptied and applied: what the parameter makes of empty text.
    set (time, 40);
    // A digit opens the box and Backspace empties it, so Return applies empty text, which sets 0.
    press (juce::KeyPress ('5', {}, '5'));
    press (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (textBox().getCurrentTextEditor()->getText(), "");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), 0.0f, 1.0e-3f);
}

TEST_F (DialTest, TheTextNeverTakesTheMouse)
{
    // Points inside the value box (y 72..96) and in the dial face both report the dial itself, so
    // mouse events never reach the box.
    EXPECT_EQ (dial.getComponentAt (40, 85), &dial);
    EXPECT_EQ (dial.getComponentAt (40, 10), &dial);
    set (time, 20);
    // The drag starts over the value box yet moves the value by 50 and opens no editor.
    drag ({ 85, 35 });
    EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), 70.0f, 1.0e-3f);
    EXPECT_EQ (textBox().getCurrentTextEditor(), nullptr);
}

// Gestures one right after another, with host changes between them and no time for anything
// to catch up: each gesture is one step, and undo and redo act on the newest.
TEST_F (DialTest, EveryGestureIsOneUndoStepWhateverTheTiming)
{
    FreezeButton button{ loop, &processor.undoManager };
    const juce::KeyPress up (juce::KeyPress::upKey);
    struct Row
    {
        const char* gestures;
        std::function<void()> run;
        int steps;
        float timeAfterUndo, timeAfterRedo;
    };
    // Each row's expected undo and redo values come from a reset to 50. For the drag row, 60 to 50
    // is 10 pixels up, giving 60, and the typed 75 is the second step, so undo gives 60 and redo
    // 75. In the last row the newest step is the freeze button, so undo and redo leave TIME at 50.
    const Row rows[] = {
        { "host sets 60, then Up",
          [&]
          {
              set (time, 60);
              press (up);
          },
          1, 60, 61 },
        { "Up twice at once",
          [&]
          {
              press (up);
              press (up);
          },
          2, 51, 52 },
        { "a drag, then a typed value at once",
          [&]
          {
              drag ({ 60, 50 });
              // The typed keys reach the dial, which opens the value box on the first digit.
              type ("75");
              press (juce::KeyPress (juce::KeyPress::returnKey));
          },
          2, 60, 75 },
        { "Up, the host moves DAMPING, Up",
          [&]
          {
              press (up);
              // A host change between two Up presses neither adds a step nor joins the two into
              // one.
              set (damping, 20);
              press (up);
          },
          2, 51, 52 },
        { "double click, then the freeze button",
          [&]
          {
              set (time, 12);
              dial.mouseDoubleClick (
                  mouseAt (dial, { 40, 50 }, juce::ModifierKeys::leftButtonModifier, 2));
              button.mouseDown (mouseAt (button, { 24, 24 }));
              button.mouseUp (mouseAt (button, { 24, 24 }));
          },
          2, 50, 50 },
    };
    for (const auto& row : rows)
    {
        // The state and history are reset for each row so its step count starts from nothing.
        set (time, 50);
        set (loop, 0);
        set (damping, 50);
        processor.undoManager.clearUndoHistory();
        row.run();
        const auto loopAfterGestures = loop.getValue();

        processor.undoManager.undo();
        EXPECT_NEAR (valueOf (time), row.timeAfterUndo, 1.0e-3f) << row.gestures;
        processor.undoManager.redo();
        EXPECT_NEAR (valueOf (time), row.timeAfterRedo, 1.0e-3f) << row.gestures;
        // After undo and redo, LOOP must be back where the gestures left it.
        EXPECT_EQ (loop.getValue(), loopAfterGestures) << row.gestures;
        EXPECT_EQ (undoSteps(), row.steps) << row.gestures;
    }
    EXPECT_EQ (valueOf (damping), 50.0f) << "host changes are no undo steps";
}

TEST_F (DialTest, AHostChangeAfterAnUndoKeepsTheRedoStep)
{
    // Up from 50 gives 51; the redo step must survive the host changes that follow the undo.
    press (juce::KeyPress (juce::KeyPress::upKey));
    processor.undoManager.undo();
    set (damping, 30);
    set (time, 20);
    EXPECT_TRUE (processor.undoManager.redo());
    EXPECT_NEAR (valueOf (time), 51.0f, 1.0e-3f);
}

// While the value box is open, changes from elsewhere move the arc but leave the box and what was
// typed alone; it closes only on Return, Escape, focus loss or a click outside.
TEST_F (DialTest, TypingSurvivesOutsideChanges)
{
    // Up first, so that one undo step exists for the undo further down; then '7' opens the box.
    press (juce::KeyPress (juce::KeyPress::upKey));
    press (juce::KeyPress ('7', {}, '7'));
    for (const auto outside : { 10.0f, 90.0f, 33.0f })
    {
        set (time, outside);
        runPendingMessages();
        ASSERT_NE (textBox().getCurrentTextEditor(), nullptr) << outside;
        EXPECT_EQ (textBox().getCurrentTextEditor()->getText(), "7");
    }
    // The accessibility value follows the last outside change, 33, while the box still shows "7".
    EXPECT_NEAR (dial.getAccessibilityHandler()->getValueInterface()->getCurrentValue(), 33.0,
                 1e-3);

    // An undo from elsewhere (of the Up step) while typing, too.
    processor.undoManager.undo();
    // Undo restores the value from before Up, 50, and leaves the typed text untouched.
    EXPECT_NEAR (valueOf (time), 50.0f, 1.0e-3f);
    EXPECT_EQ (textBox().getCurrentTextEditor()->getText(), "7");
    type ("5");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    // "75" from the box replaces whatever the parameter held.
    EXPECT_NEAR (valueOf (time), 75.0f, 1.0e-3f);
    EXPECT_EQ (textBox().getText(), "75.0 %");

    // Escape shows the value as it is now, not as it was when the box opened.
    press (juce::KeyPress ('1', {}, '1'));
    set (time, 44);
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (textBox().getText(), "44.0 %");
}

// What a screen reader finds and can do: the dial is a slider with its parameter's name, text and
// range, and every value it sets is one undo step.
TEST_F (DialTest, ScreenReaderSeesASliderInThePluginsTerms)
{
    auto* handler = dial.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "TIME");
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    EXPECT_EQ (value->getCurrentValueAsString(), "50.0 %");
    EXPECT_EQ (value->getRange().getMinimumValue(), 0.0);
    EXPECT_EQ (value->getRange().getMaximumValue(), 100.0);
    // The range's interval of 1 matches an arrow key's step.
    EXPECT_EQ (value->getRange().getInterval(), 1.0) << "a platform's step is an arrow key's";
    // Only the dial is exposed to a screen reader; its label and value box are not.
    EXPECT_EQ (nameLabel().getAccessibilityHandler(), nullptr);
    EXPECT_EQ (textBox().getAccessibilityHandler(), nullptr);

    value->setValue (12.34);
    EXPECT_NEAR (valueOf (time), 12.34f, 1.0e-3f);
    EXPECT_EQ (value->getCurrentValueAsString(), "12.3 %");
    // Increment as a platform does it: the value plus the range's step.
    value->setValue (value->getCurrentValue() + value->getRange().getInterval());
    // 12.34 plus the interval of 1 gives 13.34.
    EXPECT_NEAR (valueOf (time), 13.34f, 1.0e-3f);
    value->setValueAsString ("80");
    EXPECT_NEAR (valueOf (time), 80.0f, 1.0e-3f);
    // Three accessibility sets are three steps, and undoing all three returns to the default of
    // 50.
    EXPECT_EQ (undoSteps(), 3);
    EXPECT_NEAR (valueOf (time), 50.0f, 1.0e-3f);
}

class FreezeTest : public Controls
{
protected:
    void SetUp() override { button.setBounds (0, 0, 48, 48); }
    // Reads the normalised LOOP value as on from 0.5 upward.
    bool on() { return loop.getValue() >= 0.5f; }
    FreezeButton button{ loop, &processor.undoManager };
};

TEST_F (FreezeTest, PressTogglesAtOnceAndReleaseChangesNothing)
{
    button.mouseDown (mouseAt (button, { 24, 24 }));
    EXPECT_TRUE (on());
    // A release far outside the button must not undo the toggle made on press.
    button.mouseUp (mouseAt (button, { 500, 500 }));
    EXPECT_TRUE (on());
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_FALSE (on());
}

TEST_F (FreezeTest, DoubleClickTogglesTwice)
{
    for (int click = 1; click <= 2; ++click)
    {
        // The second press carries a click count of 2 and must still toggle, so a double click
        // ends where it began, with two steps.
        button.mouseDown (
            mouseAt (button, { 24, 24 }, juce::ModifierKeys::leftButtonModifier, click));
        button.mouseUp (
            mouseAt (button, { 24, 24 }, juce::ModifierKeys::leftButtonModifier, click));
    }
    EXPECT_FALSE (on());
    EXPECT_EQ (undoSteps(), 2);
}

TEST_F (FreezeTest, ReturnWithoutModifiersToggles)
{
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (on());
    // Return with Shift, Command or Alt, and Space, are all left unhandled, so neither toggles.
    for (const auto& key :
         { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0),
           juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0),
           juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0),
           juce::KeyPress (juce::KeyPress::spaceKey) })
        EXPECT_FALSE (button.keyPressed (key));
    EXPECT_TRUE (on());
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (FreezeTest, ScreenReaderSeesAToggleButtonItCanPressOrToggle)
{
    const OnScreen screen (button);
    auto* handler = button.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "LOOP");
    EXPECT_TRUE (handler->getCurrentState().isCheckable());
    EXPECT_FALSE (handler->getCurrentState().isChecked());

    // Toggle and press actions each flip LOOP, and the checked state follows it.
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (on());
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_FALSE (on());
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    EXPECT_EQ (undoSteps(), 2);
}
