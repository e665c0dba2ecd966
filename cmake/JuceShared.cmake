# The framework's modules compiled once into one static library that the application,
# the tests and the benchmarks all link.
add_library(juce_shared STATIC)
target_link_libraries(juce_shared
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
        juce::juce_audio_processors juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::CODECS PkgConfig::CURL)
target_compile_definitions(juce_shared
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LADSPA=0
        DONT_SET_USING_JUCE_NAMESPACE=1
    INTERFACE
        $<TARGET_PROPERTY:juce_shared,COMPILE_DEFINITIONS>)
# Consumers see the framework's headers as system headers, so their warnings stay ours.
target_include_directories(juce_shared SYSTEM INTERFACE
    $<TARGET_PROPERTY:juce_shared,INCLUDE_DIRECTORIES>)
set_target_properties(juce_shared PROPERTIES POSITION_INDEPENDENT_CODE ON)
