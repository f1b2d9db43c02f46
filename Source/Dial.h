#pragma once

#include "ControlAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A rotary control for one continuous parameter: its name on top, the arc and pointer in the
// middle, its value text below. Dragged vertically (Shift for fine), stepped with the arrow keys,
// reset by a double click, or typed into; every change is one undo step. To a screen reader it is
// a slider named after its parameter.
class Dial : public juce::Component
{
public:
    // The value text, whose editor opens only from the keyboard, already holding the typed key.
    class TextBox : public juce::Label
    {
    public:
        TextBox();
        ~TextBox() override;

        juce::TextEditor* createEditorComponent() override;
        void editorShown (juce::TextEditor* textEditor) override;
        void textEditorEscapeKeyPressed (juce::TextEditor& textEditor) override;

        juce::String initialText;
        // Called when the editor closes without applying what was typed.
        std::function<void()> onDiscard;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextBox)
    };

    // The colours it paints with, set from the palette as it is made.
    enum ColourIds
    {
        arcColourId = 0,
        trackColourId = 1,
        focusColourId = 2
    };

    Dial (juce::RangedAudioParameter& parameterToControl, juce::UndoManager* undoManager,
          juce::Colour accent);
    ~Dial() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class ValueInterface;

    void setAsOneStep (float newValue);
    void setTextAsOneStep (const juce::String& text);
    void showValueText();

    juce::RangedAudioParameter& parameter;
    juce::Colour colour;
    ControlAttachment attachment;
    float value = 0.0f;
    // The parameter's value when the current drag began.
    float gestureStart = 0.0f;
    float step = 1.0f;
    float fineStep = 0.1f;
    juce::Point<float> lastMousePosition;
    juce::Rectangle<float> dialArea;
    juce::Path focusPath;
    juce::Label nameLabel;
    TextBox textBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};
