# Installs the build into a fresh prefix, then builds and runs a client
# against it twice: through find_package and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "command failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(lib libzandavor.so libzandavor.so.1 libzandavor.so.1.0.39)
  if(NOT EXISTS ${prefix}/lib/${lib})
    message(FATAL_ERROR "missing ${prefix}/lib/${lib}")
  endif()
endforeach()

string(REPLACE ";" " " san "${SAN_FLAGS}")

# find_package
run(${CMAKE_COMMAND} -S ${CLIENT_DIR} -B ${WORK_DIR}/client-cmake -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=${san}" "-DCMAKE_EXE_LINKER_FLAGS=${san}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client-cmake)
run(${WORK_DIR}/client-cmake/zandavor_client)
# The client asks for C++17 and must get it: the package requires no more.
if(NOT LAST_OUTPUT MATCHES "1\\.0\\.39 C\\+\\+ 201703")
  message(FATAL_ERROR "unexpected client output (a C++17 client): ${LAST_OUTPUT}")
endif()

# pkg-config, as the README's recipe builds: C++17, and the run-time path
# the canonical form of the .pc file's libdir (which is relative to the
# .pc file, so the install may move). Then the same from a moved copy.
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(READELF readelf REQUIRED)
separate_arguments(san_list UNIX_COMMAND "${san}")
file(COPY ${prefix}/ DESTINATION ${WORK_DIR}/moved)
foreach(where prefix moved)
  set(root ${WORK_DIR}/${where})
  set(ENV{PKG_CONFIG_PATH} ${root}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs zandavor)
  string(STRIP "${LAST_OUTPUT}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  run(${PKG_CONFIG} --variable=libdir zandavor)
  string(STRIP "${LAST_OUTPUT}" libdir)
  file(REAL_PATH ${libdir} libdir)
  file(REAL_PATH ${root}/lib expected)
  if(NOT libdir STREQUAL expected)
    message(FATAL_ERROR "pkg-config libdir ${libdir} is not ${expected}")
  endif()
  run(${CXX} -std=c++17 ${san_list} ${CLIENT_DIR}/main.cpp ${pc_flags}
      -Wl,-rpath,${libdir} -o ${WORK_DIR}/client-pc-${where})
  run(${READELF} -d ${WORK_DIR}/client-pc-${where})
  if(NOT LAST_OUTPUT MATCHES "(RPATH|RUNPATH)[^\n]*\\[${expected}\\]")
    message(FATAL_ERROR "client run-time path is not ${expected}: ${LAST_OUTPUT}")
  endif()
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/client-pc-${where})
  if(NOT LAST_OUTPUT MATCHES "1\\.0\\.39 C\\+\\+ 201703")
    message(FATAL_ERROR "unexpected pkg-config client output (${where}): ${LAST_OUTPUT}")
  endif()
endforeach()

# Java: the installed jar and JNI module, with nothing but
# -Djava.library.path=<prefix>/lib (the module finds libzandavor beside
# itself); a sanitizer build loads the ASan runtime (and libstdc++, which
# ASan wraps) first, as its tests do.
file(STRINGS ${BUILD_DIR}/CMakeCache.txt jni_built REGEX "^ZANDAVOR_BUILD_JNI:BOOL=(ON|TRUE|1)$")
if(jni_built)
  file(STRINGS ${BUILD_DIR}/CMakeCache.txt java_line REGEX "^Java_JAVA_EXECUTABLE:")
  file(STRINGS ${BUILD_DIR}/CMakeCache.txt javac_line REGEX "^Java_JAVAC_EXECUTABLE:")
  string(REGEX REPLACE "^[^=]*=" "" java "${java_line}")
  string(REGEX REPLACE "^[^=]*=" "" javac "${javac_line}")
  foreach(file lib/libZandavorJNI.so share/java/zandavor.jar share/java/zandavor-1.0.39.jar)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "missing ${prefix}/${file}")
    endif()
  endforeach()
  run(${javac} --release 17 -d ${WORK_DIR}/java-client -cp ${prefix}/share/java/zandavor.jar
      ${CLIENT_DIR}/java/JavaClient.java)
  set(java_env "")
  if(san)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ZandavorJavaPreload.cmake)
    zandavor_java_preload(${CXX} preload)
    set(java_env "LD_PRELOAD=${preload}" ASAN_OPTIONS=handle_segv=0:detect_leaks=0:allow_user_segv_handler=1)
  endif()
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${java_env}
      ${java} -Djava.library.path=${prefix}/lib
      -cp ${prefix}/share/java/zandavor.jar:${WORK_DIR}/java-client JavaClient)
  if(NOT LAST_OUTPUT MATCHES "zandavor java client ok")
    message(FATAL_ERROR "unexpected Java client output: ${LAST_OUTPUT}")
  endif()
endif()
