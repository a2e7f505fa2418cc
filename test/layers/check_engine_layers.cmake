# Fails when an engine file includes a header of a higher layer, or anything
# of the addon. Run as a test: cmake -DSEGUE_ROOT=<source dir> -P <this file>.
#
# Layers, lowest first; a folder may include its own layer and those below:
#   0  engine/*.hpp|cpp     error, number text, numeric helpers
#   1  engine/types/, engine/audio/   records every stage reads
#   2  engine/dsp/          DSP primitives
#   2  engine/codec/        reading and writing audio files
#   3  engine/analysis/     spectrum, loudness, phrase, track analysis
#   4  engine/planner/      configuration, search, scoring, the plan
#   4  engine/detection/    whole-track analysis: grid, bars, key, cues
#   5  engine/render/       conditioning and the transition mixer
cmake_minimum_required(VERSION 3.25)

set(layer_of_types 1)
set(layer_of_audio 1)
set(layer_of_dsp 2)
set(layer_of_codec 2)
set(layer_of_analysis 3)
set(layer_of_planner 4)
set(layer_of_detection 4)
set(layer_of_render 5)

# The layer of a path relative to engine/: a file at the top is layer 0; a
# folder not listed above is an error, so a new folder must be placed.
function(engine_layer relative out)
  if(NOT relative MATCHES "/")
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  if(NOT DEFINED layer_of_${folder})
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(${out} ${layer_of_${folder}} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SEGUE_ROOT}/engine ${SEGUE_ROOT}/engine/*.hpp ${SEGUE_ROOT}/engine/*.cpp)
set(violations "")
set(checked 0)
foreach(file IN LISTS files)
  engine_layer("${file}" own)
  if(own STREQUAL "")
    string(APPEND violations "engine/${file}: its folder has no layer in test/layers/check_engine_layers.cmake\n")
    continue()
  endif()
  file(STRINGS ${SEGUE_ROOT}/engine/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" target "${line}")
    if(target MATCHES "^src/" OR target MATCHES "^node_api" OR target MATCHES "^js_native_api")
      string(APPEND violations "engine/${file}: includes ${target}, the engine knows nothing of the host\n")
    elseif(target MATCHES "^engine/")
      string(REGEX REPLACE "^engine/" "" target_relative "${target}")
      engine_layer("${target_relative}" theirs)
      math(EXPR checked "${checked} + 1")
      if(theirs STREQUAL "")
        string(APPEND violations "engine/${file}: includes ${target}, whose folder has no layer\n")
      elseif(theirs GREATER own)
        string(APPEND violations "engine/${file} (layer ${own}) includes ${target} (layer ${theirs})\n")
      endif()
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no engine include found under ${SEGUE_ROOT}/engine: wrong SEGUE_ROOT?")
endif()
if(violations)
  message(FATAL_ERROR "engine includes that reach a higher layer:\n${violations}")
endif()
message(STATUS "engine layers: ${checked} includes checked, none reaches upward")
