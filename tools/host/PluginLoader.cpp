/*
 * Checks the path step by step so that each kind of failure gets its own message, then creates the
 * first plug-in that JUCE's VST3 format finds in the bundle. Every failure returns null with
 * errorMessage set.
 */
#include "PluginLoader.h"

namespace ossel
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate,
                                                     int blockSize, juce::String& errorMessage)
{
    if (! bundle.exists())
    {
        errorMessage = "no such plug-in: " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    if (! bundle.isDirectory()
        || ! format.fileMightContainThisPluginType (bundle.getFullPathName()))
    {
        errorMessage = bundle.getFullPathName() + " is not a VST3 bundle";
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    if (descriptions.isEmpty())
    {
        errorMessage = bundle.getFullPathName() + " holds no VST3 plug-in that can be loaded";
        return {};
    }

    // createInstanceFromDescription may fill in errorMessage itself, so the generic message is
    // used only when it failed without saying why.
    auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize,
                                                          errorMessage);
    if (instance == nullptr && errorMessage.isEmpty())
        errorMessage = "the plug-in in " + bundle.getFullPathName() + " could not be created";
    return instance;
}
} // namespace ossel
