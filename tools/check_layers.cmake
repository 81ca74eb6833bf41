# The build's target graph, as CMake itself holds it once every CMakeLists.txt
# has been read, for tools/check_layers.py. Include this file and call
#
#   qel_layer_graph(<file>)
#
# from anywhere in the tree: at the end of the top folder's configure, the
# file is written with one line per fact, fields split by tabs:
#
#   root    <source root>
#   target  <name> <folder that declares it>
#   source  <name> <absolute path of a source file>
#   link    <name> <target it links>            (target_link_libraries, DEPS)
#   depends <name> <target it is built after>   (add_dependencies)
#   objects <name> <target whose objects it compiles in>
#
# Every name in a link entry that names a target counts, inside generator
# expressions too, and an alias counts as the target it stands for. Imported
# targets (system libraries) are left out.
include_guard(GLOBAL)

function(qel_layer_graph file)
  # A deferred call reads its arguments when it runs: pass the file's name
  # as it is now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _qel_layer_graph_write [[${file}]])")
endfunction()

# The build's own targets declared in <dir> and every folder below it.
function(_qel_layer_graph_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _qel_layer_graph_targets(${_sub} _below)
    list(APPEND _targets ${_below})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# The build's targets named in one entry of a link or source list: a plain
# name, or any name inside a generator expression ($<LINK_ONLY:x>,
# $<$<CONFIG:Debug>:x>, $<TARGET_OBJECTS:x>, ...).
function(_qel_layer_graph_names entry out)
  set(_names)
  string(REGEX MATCHALL "[^$<>,;]+" _pieces "${entry}")
  foreach(_piece ${_pieces})
    string(REGEX REPLACE "^[A-Za-z_]*:" "" _after_colon "${_piece}")
    foreach(_name "${_piece}" "${_after_colon}")
      if(_name AND TARGET "${_name}")
        get_target_property(_aliased "${_name}" ALIASED_TARGET)
        if(_aliased)
          set(_name ${_aliased})
        endif()
        get_target_property(_imported "${_name}" IMPORTED)
        if(NOT _imported)
          list(APPEND _names ${_name})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _names)
  set(${out} ${_names} PARENT_SCOPE)
endfunction()

function(_qel_layer_graph_write file)
  set(_text "root\t${CMAKE_SOURCE_DIR}\n")
  _qel_layer_graph_targets(${CMAKE_SOURCE_DIR} _targets)
  foreach(_t ${_targets})
    get_target_property(_dir ${_t} SOURCE_DIR)
    string(APPEND _text "target\t${_t}\t${_dir}\n")
    foreach(_property SOURCES INTERFACE_SOURCES)
      get_property(_entries TARGET ${_t} PROPERTY ${_property})
      foreach(_entry IN LISTS _entries)
        if(_entry MATCHES "\\$<")
          _qel_layer_graph_names("${_entry}" _names)
          foreach(_name ${_names})
            string(APPEND _text "objects\t${_t}\t${_name}\n")
          endforeach()
        else()
          get_filename_component(_path "${_entry}" ABSOLUTE BASE_DIR ${_dir})
          string(APPEND _text "source\t${_t}\t${_path}\n")
        endif()
      endforeach()
    endforeach()
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INTERFACE_LINK_LIBRARIES_DIRECT
                      MANUALLY_ADDED_DEPENDENCIES)
      if(_property STREQUAL "MANUALLY_ADDED_DEPENDENCIES")
        set(_kind depends)
      else()
        set(_kind link)
      endif()
      get_property(_entries TARGET ${_t} PROPERTY ${_property})
      foreach(_entry IN LISTS _entries)
        _qel_layer_graph_names("${_entry}" _names)
        foreach(_name ${_names})
          string(APPEND _text "${_kind}\t${_t}\t${_name}\n")
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${file} "${_text}")
endfunction()
