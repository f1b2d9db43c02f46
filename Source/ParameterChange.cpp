/*
 * record reads the value after the gesture and, unless it equals the one before or there is no
 * undo manager, performs one action as a transaction of its own. perform and undo both go through
 * moveTo, which sets the value as a whole host gesture but skips a value already in place, so the
 * perform inside record changes nothing.
 */
#include "ParameterChange.h"

ParameterChange::ParameterChange (juce::RangedAudioParameter& parameterToChange,
                                  float normalisedBefore, float normalisedAfter)
    : parameter (parameterToChange)
    , before (normalisedBefore)
    , after (normalisedAfter)
{
}

ParameterChange::~ParameterChange() = default;

bool ParameterChange::perform()
{
    moveTo (after);
    return true;
}

bool ParameterChange::undo()
{
    moveTo (before);
    return true;
}

int ParameterChange::getSizeInUnits() { return static_cast<int> (sizeof (*this)); }

void ParameterChange::moveTo (float normalised)
{
    // Recorded after its gesture, a step is already in place when it is first performed.
    if (juce::exactlyEqual (parameter.getValue(), normalised))
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

void ParameterChange::record (juce::UndoManager* undoManager, juce::RangedAudioParameter& parameter,
                              float normalisedBefore)
{
    const auto normalisedAfter = parameter.getValue();
    if (undoManager == nullptr || juce::exactlyEqual (normalisedBefore, normalisedAfter))
        return;

    undoManager->beginNewTransaction();
    undoManager->perform (new ParameterChange (parameter, normalisedBefore, normalisedAfter));
}
