#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A control's link to its parameter: the framework's attachment, whose changes the control shows
// (`show`), then repaints and announces to a screen reader; and whose edits the control records
// as undo steps, one for each gesture, the moment the gesture ends.
class ControlAttachment : public juce::ParameterAttachment
{
public:
    ControlAttachment (juce::Component& control, juce::RangedAudioParameter& parameterToControl,
                       juce::UndoManager* undoManagerToUse, std::function<void (float)> show);
    ~ControlAttachment();

    // Sets the parameter (in its own units) as one complete gesture and one undo step.
    void setAsOneStep (float newValue);
    // Ends a drag begun at `normalisedBefore` as one undo step.
    void endGestureAsOneStep (float normalisedBefore);

private:
    juce::RangedAudioParameter& parameter;
    juce::UndoManager* undoManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlAttachment)
};
