# Checks the built module's import and export tables: it may import only DLLs that every
# Windows system has, and must export the four COM server entry points by their plain names.
# cmake -DOBJDUMP=<objdump> -DMODULE=<dvclipsource.ax> -P check_module_imports.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${MODULE}")
endif()

set(system_dlls advapi32.dll avifil32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
    quartz.dll user32.dll winmm.dll)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
    message(FATAL_ERROR "no import table found in ${MODULE}")
endif()
foreach(import ${imports})
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL")
    endif()
    message(STATUS "imports ${dll}")
endforeach()

foreach(entry DllGetClassObject DllCanUnloadNow DllRegisterServer DllUnregisterServer)
    if(NOT dump MATCHES "\\] ${entry}[\r\n]")
        message(FATAL_ERROR "${MODULE} does not export ${entry} by its plain name")
    endif()
endforeach()
