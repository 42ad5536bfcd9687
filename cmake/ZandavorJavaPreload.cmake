# The LD_PRELOAD a JVM run of the bridge needs in the sanitizer build: the
# ASan runtime loaded first, with libstdc++ beside it so that ASan finds the
# C++ runtime it wraps (the java launcher itself loads none). Used by the
# build and by the install check, which runs as a script.
function(zandavor_java_preload compiler out)
  set(preload "")
  foreach(runtime libasan.so libstdc++.so)
    execute_process(COMMAND ${compiler} -print-file-name=${runtime}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${path}" path)
    string(APPEND preload " ${path}")
  endforeach()
  string(STRIP "${preload}" preload)
  set(${out} "${preload}" PARENT_SCOPE)
endfunction()
