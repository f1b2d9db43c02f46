/*
 * Keeps a normalised copy of the parameter in `value`, written by the attachment's callback and
 * read by paint, drags and the arrow keys. Drags change `value` directly inside a gesture that
 * mouseDown opens and mouseUp closes as one undo step. Arrows, double click, typed text and the
 * screen reader each go through setAsOneStep instead. The text box opens its editor only for a
 * typed digit, minus or point. resized lays out the focus marks and dial area that paint uses.
 */
#include "Dial.h"
#include "MyColours.h"

namespace
{
// 210 degrees clockwise from 12 o'clock, a sweep of 300 degrees, in radians as the design gives
// them (computing them in float lands one step off).
constexpr float startAngle = juce::MathConstants<float>::pi * 7.0f / 6.0f;
constexpr float sweepAngle = 5.2359877f;
// Equal to startAngle plus sweepAngle: where the arc ends at value 1, and the upper limit for the
// track's start in paint.
constexpr float endAngle = 8.9011793f;
constexpr float focusStroke = 1.5f;
constexpr float focusArm = 5.0f;
} // namespace

Dial::TextBox::TextBox()
{
    setJustificationType (juce::Justification::centred);
    // Clicks and drags on the text belong to the dial; only the keyboard opens the editor.
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentWhite);
}

Dial::TextBox::~TextBox() = default;

juce::TextEditor* Dial::TextBox::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    textEditor->setJustification (juce::Justification::centred);
    textEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);
    textEditor->setColour (juce::CaretComponent::caretColourId, MyColours::red);
    // At most five characters, each a digit, minus or point, so "12.34" fits and a sixth key is
    // refused; the parameter parses the text once it is committed.
    textEditor->setInputRestrictions (5, "-0123456789.");
    textEditor->setIndents (4, 1);
    // Typing hides the pointer; the framework shows it again when the mouse next moves.
    textEditor->onTextChange = []
    { juce::Desktop::getInstance().getMainMouseSource().hideCursor(); };
    return textEditor;
}

// Replaces what the editor holds with `initialText`, the key that keyPressed opened it with, so
// pressing 7 starts the entry at "7" rather than after the old value.
void Dial::TextBox::editorShown (juce::TextEditor* textEditor)
{
    textEditor->clear();
    textEditor->setText (initialText, true);
}

void Dial::TextBox::textEditorEscapeKeyPressed (juce::TextEditor& textEditor)
{
    // The label closes the editor first; onDiscard then lets the dial write back the value text it
    // held off writing while the box was open.
    juce::Label::textEditorEscapeKeyPressed (textEditor);
    if (onDiscard != nullptr)
        onDiscard();
}

// The value as a screen reader sees it: the parameter's own units and text, stepped as the arrow
// keys step it, and set as one undo step like a typed value.
class Dial::ValueInterface : public juce::AccessibilityValueInterface
{
public:
    explicit ValueInterface (Dial& dialToControl)
        : dial (dialToControl)
    {
    }

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override
    {
        return dial.parameter.convertFrom0to1 (dial.parameter.getValue());
    }
    void setValue (double newValue) override { dial.setAsOneStep (static_cast<float> (newValue)); }
    juce::String getCurrentValueAsString() const override
    {
        return dial.parameter.getCurrentValueAsText();
    }
    void setValueAsString (const juce::String& newValue) override
    {
        dial.setTextAsOneStep (newValue);
    }
    AccessibleValueRange getRange() const override
    {
        const auto& range = dial.parameter.getNormalisableRange();
        // The range in the parameter's units, with `step` as the increment an assistive tool moves
        // by, as Up and Down do without Shift.
        return { { range.start, range.end }, dial.step };
    }

private:
    Dial& dial;
};

Dial::Dial (juce::RangedAudioParameter& parameterToControl, juce::UndoManager* undoManagerToUse,
            juce::Colour accent)
    : parameter (parameterToControl)
    , colour (accent)
    , attachment (*this, parameter, undoManagerToUse,
                  [this] (float newValue)
                  {
                      value = parameter.convertTo0to1 (newValue);
                      showValueText();
                  })
{
    setWantsKeyboardFocus (true);
    setTitle (parameter.getName (8));
    setColour (arcColourId, colour);
    setColour (trackColourId, MyColours::blackGrey);
    setColour (focusColourId, MyColours::midGrey);

    nameLabel.setColour (juce::Label::textColourId, MyColours::grey);
    nameLabel.setText (parameter.getName (8), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setInterceptsMouseClicks (false, false);
    // The dial itself tells a screen reader its name and value.
    nameLabel.setAccessible (false);
    textBox.setAccessible (false);

    textBox.setColour (juce::Label::textColourId, MyColours::grey);
    textBox.setColour (juce::Label::textWhenEditingColourId, MyColours::grey);
    // Runs when typed text is committed: the parameter parses it and it is set as one step. Then
    // showValueText writes the parameter's own text if the editor has closed by then, so the box
    // shows what was set rather than the raw typing.
    textBox.onTextChange = [this]
    {
        setTextAsOneStep (textBox.getText());
        showValueText();
    };
    // While the box is open, outside changes leave its text alone; once it closes, it shows the
    // value as it is then.
    textBox.onDiscard = [this] { showValueText(); };

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (textBox);
    // Last, because the callback writes `value` and the text box, which are built after the
    // attachment; it fills both from the parameter's current value.
    attachment.sendInitialUpdate();
}

Dial::~Dial() = default;

void Dial::setAsOneStep (float newValue) { attachment.setAsOneStep (newValue); }

void Dial::setTextAsOneStep (const juce::String& text)
{
    // getValueForText gives a normalised value, turned back into units because setAsOneStep takes
    // units.
    setAsOneStep (parameter.convertFrom0to1 (parameter.getValueForText (text)));
}

void Dial::showValueText()
{
    // Setting a label's text would close its open editor and throw away what was typed.
    if (! textBox.isBeingEdited())
        textBox.setText (parameter.getCurrentValueAsText(), juce::dontSendNotification);
}

void Dial::mouseDown (const juce::MouseEvent& event)
{
    // The normalised value at the press, where the undo step will start.
    gestureStart = parameter.getValue();
    attachment.beginGesture();
    // Lets a drag carry on past the screen's edges; lastMousePosition becomes the anchor for
    // relative moves.
    event.source.enableUnboundedMouseMovement (true);
    lastMousePosition = event.position;
}

void Dial::mouseDrag (const juce::MouseEvent& event)
{
    // 100 units of vertical travel cover the range, 1000 with Shift.
    auto delta = (lastMousePosition.y - event.position.y) * 0.01f;
    if (event.mods.isShiftDown())
        delta *= 0.1f;

    // Example: `value` 0.5 dragged up 10 pixels gives delta 0.1 and a new value of 0.6, or 0.51
    // with Shift; past either end it stays at 0 or 1.
    value = juce::jlimit (0.0f, 1.0f, value + delta);
    attachment.setValueAsPartOfGesture (parameter.convertFrom0to1 (value));
    showValueText();
    lastMousePosition = event.position;
}

void Dial::mouseUp (const juce::MouseEvent& event)
{
    // One undo step from the press value to the release value; a click that moved nothing records
    // none.
    attachment.endGestureAsOneStep (gestureStart);
    auto source = event.source;
    source.enableUnboundedMouseMovement (false);
    source.setScreenPosition (source.getLastMouseDownPosition());
}

void Dial::mouseDoubleClick (const juce::MouseEvent&)
{
    setAsOneStep (parameter.convertFrom0to1 (parameter.getDefaultValue()));
}

bool Dial::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if ((code >= '0' && code <= '9') || code == '-' || code == '.')
    {
        textBox.initialText = juce::String::charToString (key.getTextCharacter());
        textBox.showEditor();
        return true;
    }

    // In the parameter's units: on a 0 to 100 range, Up from 50 gives 51 and Shift+Up gives 50.1.
    // At the top, normalising clamps the value, so Up changes neither the value nor the history.
    const auto amount = key.getModifiers().isShiftDown() ? fineStep : step;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const auto current = parameter.convertFrom0to1 (value);
        setAsOneStep (code == juce::KeyPress::upKey ? current + amount : current - amount);
        return true;
    }
    // Other keys go on to the parent components, so Cmd+Z reaches the editor's undo.
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> Dial::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::slider, juce::AccessibilityActions{},
        juce::AccessibilityHandler::Interfaces{ std::make_unique<ValueInterface> (*this) });
}

void Dial::focusGained (FocusChangeType) { repaint(); }
void Dial::focusLost (FocusChangeType) { repaint(); }

void Dial::resized()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    // Corner marks on the bounds inset by half the stroke.
    const auto inset = focusStroke * 0.5f;
    // Example: width 80 gives an inset of 0.75 and right at 79.25, so the 1.5 stroke spans 78.5 to
    // 80 and stays inside the bounds.
    const auto right = inset + juce::jmax (width - focusStroke, 0.0f);
    const auto bottom = inset + juce::jmax (height - focusStroke, 0.0f);
    const auto arm = focusArm;
    focusPath.clear();
    const juce::Point<float> corners[4][3] = {
        { { inset, inset + arm }, { inset, inset }, { inset + arm, inset } },
        { { right - arm, inset }, { right, inset }, { right, inset + arm } },
        { { right, bottom - arm }, { right, bottom }, { right - arm, bottom } },
        { { inset + arm, bottom }, { inset, bottom }, { inset, bottom - arm } },
    };
    for (const auto& corner : corners)
    {
        focusPath.startNewSubPath (corner[0]);
        focusPath.lineTo (corner[1]);
        focusPath.lineTo (corner[2]);
    }

    // Top quarter for the name, bottom quarter for the text, middle half for the dial: height 96
    // gives strips 24 high, with the box at y 72.
    const auto strip = 0.25f * height;
    nameLabel.setBounds (0, 0, juce::roundToInt (width), juce::roundToInt (strip));
    textBox.setBounds (0, juce::roundToInt (height - strip), juce::roundToInt (width),
                       juce::roundToInt (strip));
    for (auto* label : { &nameLabel, static_cast<juce::Label*> (&textBox) })
        label->setFont (
            juce::FontOptions (0.7f * static_cast<float> (label->getHeight()), juce::Font::plain));

    // Grown by 1 on each side and moved down 2: for 80 x 96 this gives x -1, y 25, 82 x 50.
    dialArea = juce::Rectangle<float> (0.0f, strip, width, 0.5f * height)
                   .expanded (1.0f)
                   .translated (0.0f, 2.0f);
}

void Dial::paint (juce::Graphics& g)
{
    const auto centre = dialArea.getCentre();
    const auto radius = juce::jmin (dialArea.getWidth(), dialArea.getHeight()) * 0.5f;
    const auto lineWidth = 0.1f * radius;
    const auto arcRadius = radius - lineWidth;
    const auto angle = startAngle + value * sweepAngle;

    // A small gap between the value arc and the rest of the track, closing as the value nears 1.
    const auto trackStart = juce::jlimit (
        startAngle, endAngle,
        angle + 0.2f < endAngle - 0.2f ? angle + 0.2f : angle + (endAngle - angle) / 2.0f);
    const juce::PathStrokeType stroke (lineWidth);

    // Example: at value 0.5 the track starts 0.2 radians past the pointer. At 0.95 the angle is
    // about 8.639, and adding 0.2 would pass endAngle - 0.2, so the track starts halfway to the
    // end, at about 8.770. At value 1 the track is empty.
    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, trackStart, endAngle,
                         true);
    g.setColour (findColour (trackColourId));
    g.strokePath (track, stroke);

    juce::Path valueArc;
    valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, angle,
                            true);
    g.setColour (findColour (arcColourId));
    g.strokePath (valueArc, stroke);

    juce::Path pointer;
    const auto pointerLength = radius + 0.3f * lineWidth;
    // Built upright, from just below the centre to 0.3 lineWidth past the radius so its rounded
    // tip crosses the arc, then rotated about the centre to `angle`.
    pointer.addRoundedRectangle (centre.x - 0.75f * lineWidth,
                                 centre.y + 0.75f * lineWidth - pointerLength, 1.5f * lineWidth,
                                 pointerLength, 0.75f * lineWidth);
    g.setColour (findColour (focusColourId));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle, centre.x, centre.y));

    if (hasKeyboardFocus (true))
        g.strokePath (focusPath, juce::PathStrokeType (focusStroke));
}
