#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// One gesture's change of one parameter, as one step of the undo history. The controls record
// their gestures as such steps the moment each gesture ends, so that undo and redo always act on
// the newest, whatever the host does to the parameters in between (the host's own changes are
// not undo steps). Undoing or redoing sets the parameter as a gesture of its own, which the host
// records like any edit.
class ParameterChange : public juce::UndoableAction
{
public:
    ParameterChange (juce::RangedAudioParameter& parameterToChange, float normalisedBefore,
                     float normalisedAfter);
    ~ParameterChange() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    // Records the change from `normalisedBefore` to the parameter's value now as one step; a
    // gesture that changed nothing leaves the history as it is.
    static void record (juce::UndoManager* undoManager, juce::RangedAudioParameter& parameter,
                        float normalisedBefore);

private:
    void moveTo (float normalised);

    juce::RangedAudioParameter& parameter;
    float before;
    float after;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterChange)
};
