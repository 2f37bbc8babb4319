# cmake -DWXS= -DSCOPE=user|machine -DEXE= -DDLL= -DDESKTOP= -DMENU_PACKAGE= -DICON= -DVERSION=
#       -DARCH=x86|x64 -DHOMEPAGE= -DMESSAGES= -DCLASSIC_CLSID= -DOUT= -P msi.cmake
#
# Builds one of zel's Windows installers with wixl: WXS installs for the
# current user or for the whole machine, as SCOPE says. DLL is zel-menu.dll,
# the command of Windows 11's first-level menu, DESKTOP zel-desktop.exe, the
# program it and Send To start on a selection, and MENU_PACKAGE the signed
# sparse package that shows it; an empty MENU_PACKAGE leaves the package out. Two builds of the same
# inputs give the same bytes: wixl's random package code and the current time
# are replaced by a code derived from the inputs and by SOURCE_DATE_EPOCH (else
# the last commit's time). An empty HOMEPAGE leaves out the help link.
# CLASSIC_CLSID is the DLL's class that the classic verb names.
cmake_minimum_required(VERSION 3.25)
find_program(WIXL wixl REQUIRED)          # Debian: wixl
find_program(MSIBUILD msibuild REQUIRED)  # Debian: msitools
find_program(FAKETIME faketime REQUIRED)  # Debian: faketime

# Windows Installer knows every version of zel as one product by this code: it
# never changes. Each version and architecture is a product of its own, so a
# newer one replaces an older one in a major upgrade. The per-machine packages
# are a family of their own: an administrator's install neither replaces nor
# is replaced by a user's.
if(SCOPE STREQUAL "machine")
  set(upgrade_code 759286B4-3ACB-4CDE-8833-FB4CB40916B4)
elseif(SCOPE STREQUAL "user")
  set(upgrade_code B831849C-1E7A-4EBF-B8E6-FB53B8B49E3A)
else()
  message(FATAL_ERROR "SCOPE is user or machine, not '${SCOPE}'")
endif()
# The verb's label and the Send To shortcut's description in the user's
# language are messages in zel.exe's string tables; each one's number is its
# place in MESSAGES, as the program counts.
file(STRINGS ${MESSAGES} messages REGEX "^\"")
function(string_id english out)
  list(FIND messages "\"${english}\"," index)
  if(index LESS 0)
    message(FATAL_ERROR "${MESSAGES} holds no \"${english}\"")
  endif()
  math(EXPR id "${index} + 1")
  set(${out} ${id} PARENT_SCOPE)
endfunction()
string_id("Invert bits with zel" menu_string_id)
string_id("Save a copy of the file beside it, with every bit inverted and .zel added to its name. Doing the same to the copy gives the original back."
          send_to_string_id)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${VERSION} ${ARCH}" TYPE SHA1 UPPER)
# The package code names these exact bytes, so a rebuild with other content is
# never taken for a cached copy of this one.
file(SHA256 ${EXE} exe_hash)
file(SHA256 ${ICON} icon_hash)
file(SHA256 ${WXS} wxs_hash)
file(SHA256 ${DLL} dll_hash)
file(SHA256 ${DESKTOP} desktop_hash)
set(staged ${EXE} ${ICON} ${DLL} ${DESKTOP})
set(menu_package_hash "")
set(provision_hash "")
# The per-machine package carries the script that provisions the sparse
# package for every user.
set(provision ${CMAKE_CURRENT_LIST_DIR}/../packaging/appx/zel-menu.ps1)
if(MENU_PACKAGE)
  # Only a package whose every part reads back, signed or not, goes in: Windows
  # refuses the others, and the install would fall back to the classic verb
  # without a word.
  find_program(PYTHON3 python3 REQUIRED)
  execute_process(COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../packaging/appx/make-sparse-package
                          --check ${MENU_PACKAGE}
                  RESULT_VARIABLE broken ERROR_VARIABLE faults)
  if(broken)
    message(FATAL_ERROR "${MENU_PACKAGE} does not read back whole, so no MSI carries it:\n${faults}")
  endif()
  file(SHA256 ${MENU_PACKAGE} menu_package_hash)
  list(APPEND staged ${MENU_PACKAGE})
  if(SCOPE STREQUAL "machine")
    file(SHA256 ${provision} provision_hash)
    list(APPEND staged ${provision})
  endif()
endif()
string(UUID package_code NAMESPACE ${upgrade_code}
       NAME "package ${VERSION} ${ARCH} ${exe_hash} ${icon_hash} ${wxs_hash} ${dll_hash} ${desktop_hash} ${menu_package_hash} ${provision_hash}"
       TYPE SHA1 UPPER)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -C ${CMAKE_CURRENT_LIST_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

# wixl takes its sources from the working folder, and its cabinet records each
# file's time: the staged copies have the fixed one.
set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage})
file(COPY ${staged} DESTINATION ${stage})
get_filename_component(exe_name ${EXE} NAME)
get_filename_component(icon_name ${ICON} NAME)
get_filename_component(dll_name ${DLL} NAME)
get_filename_component(desktop_name ${DESKTOP} NAME)
set(menu_package_name "")
if(MENU_PACKAGE)
  get_filename_component(menu_package_name ${MENU_PACKAGE} NAME)
  # The logos that the package's manifest names are installed from the
  # package itself, since Windows looks for them in its external location.
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${MENU_PACKAGE} Assets
                  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
endif()
file(GLOB_RECURSE stage_files ${stage}/*)
execute_process(COMMAND touch -d @${epoch} ${stage_files} COMMAND_ERROR_IS_FATAL ANY)

if(ARCH STREQUAL "x86")
  set(platform Intel)
  set(program_files ProgramFilesFolder)
  set(win64 no)
else()
  set(platform ${ARCH})
  set(program_files ProgramFiles64Folder)
  set(win64 yes)
endif()
# The clock stands still at that time while wixl and msibuild run, so that no
# second can tick between two builds' stamps.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP frozen "%Y-%m-%d %H:%M:%S" UTC)
set(timed ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f ${frozen})
# wixl reports an element or attribute it does not know only as a warning and
# goes on, so any output at all is a failure.
execute_process(
  COMMAND ${timed} ${WIXL} -a ${ARCH} -o ${OUT} -D Version=${VERSION} -D Arch=${ARCH}
          -D UpgradeCode=${upgrade_code} -D ProductCode=${product_code}
          -D Exe=${exe_name} -D Icon=${icon_name} -D Dll=${dll_name} -D Desktop=${desktop_name}
          -D MenuPackage=${menu_package_name} -D Homepage=${HOMEPAGE}
          -D ProgramFiles=${program_files} -D Win64=${win64} -D MenuStringId=${menu_string_id}
          -D ClassicClsid=${CLASSIC_CLSID} ${WXS}
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT failed)
  execute_process(
    COMMAND ${timed} ${MSIBUILD} ${OUT} -s "zel ${VERSION} (${ARCH})" "The zel authors"
            "${platform};1033" "{${package_code}}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE more ERROR_VARIABLE more)
  string(APPEND output "${more}")
endif()
# wixl knows no attribute for a shortcut's description from a resource, so
# the Send To shortcut's row gets it here: Windows Installer then reads the
# description in the user's language from zel.exe, where Description is the
# English for what cannot.
file(READ ${WXS} wxs)
if(NOT failed AND wxs MATCHES "Id=\"SendToShortcut\"")
  execute_process(
    COMMAND ${timed} ${MSIBUILD} ${OUT} -q
            "UPDATE `Shortcut` SET `DescriptionResourceDLL` = '[INSTALLDIR]${exe_name}', `DescriptionResourceId` = ${send_to_string_id} WHERE `Shortcut` = 'SendToShortcut'"
    RESULT_VARIABLE failed OUTPUT_VARIABLE more ERROR_VARIABLE more)
  string(APPEND output "${more}")
endif()
# The classic verb names the DLL's class only where Explorer is of the DLL's
# architecture and can load it: an x64 processor for the x64 package (not
# Windows on ARM), 32-bit Windows for the x86 one. Elsewhere the verb keeps
# its command line, which starts zel.exe once per file whatever Explorer is.
# wixl knows no component conditions, so they are set here.
if(ARCH STREQUAL "x86")
  set(native_explorer "NOT VersionNT64")
else()
  set(native_explorer "Msix64")
endif()
if(NOT failed AND wxs MATCHES "Id=\"ClassicHandler\"")
  foreach(row "ClassicHandler;${native_explorer}" "ClassicCommandLine;NOT (${native_explorer})")
    list(GET row 0 component)
    list(GET row 1 condition)
    execute_process(
      COMMAND ${timed} ${MSIBUILD} ${OUT} -q
              "UPDATE `Component` SET `Condition` = '${condition}' WHERE `Component` = '${component}'"
      RESULT_VARIABLE failed OUTPUT_VARIABLE more ERROR_VARIABLE more)
    string(APPEND output "${more}")
  endforeach()
endif()
# The per-user package registers the sparse package for its user when it is
# installed, with the install folder as the package's external location, and
# removes it when it is uninstalled, which a major upgrade does first. Windows
# PowerShell's Appx cmdlets do it, run as the user (deferred, impersonated),
# and whatever fails is only logged: on Windows 7, on Windows 10 before 2004,
# under a policy that blocks sideloading or under Wine, zel installs with the
# classic verb alone. The folder comes from the registry value that the
# install writes first, so that no quote in a user's name can break the
# command. Explorer is not restarted: it reads the package at its next menu.
#
# The per-machine package provisions it for every user instead, through
# zel-menu.ps1, run as the system (deferred, not impersonated), with the same
# tolerance, at the same places in the sequence.
if(ARCH STREQUAL "x86")
  set(system SystemFolder)
else()
  set(system System64Folder)
endif()
set(powershell "\"[${system}]WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -NonInteractive -ExecutionPolicy Bypass")
if(MENU_PACKAGE AND SCOPE STREQUAL "user")
  set(register "$d = (Get-ItemProperty HKCU:\\Software\\zel).InstallDir; Add-AppxPackage -Path (Join-Path $d zel-menu.msix) -ExternalLocation $d")
  set(remove "Get-AppxPackage -Name zel.ContextMenu | Remove-AppxPackage")
  # 34: a program in a folder; +64: its exit status ignored; +1024: deferred.
  set(menu_type 1122)
  set(RegisterMenuPackage "${powershell} -Command \"${register}\"")
  set(RemoveMenuPackage "${powershell} -Command \"${remove}\"")
elseif(MENU_PACKAGE)
  execute_process(COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../packaging/appx/make-sparse-package
                          --family-name ${MENU_PACKAGE}
                  OUTPUT_VARIABLE family OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(script "-File \"[INSTALLDIR]zel-menu.ps1\"")
  # +2048: as the system, not as the user who runs msiexec.
  set(menu_type 3170)
  set(RegisterMenuPackage "${powershell} ${script} provision ${family}")
  set(RemoveMenuPackage "${powershell} ${script} deprovision ${family}")
endif()
if(NOT failed AND MENU_PACKAGE)
  foreach(action RegisterMenuPackage RemoveMenuPackage)
    execute_process(
      COMMAND ${timed} ${MSIBUILD} ${OUT} -q
              "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('${action}', ${menu_type}, 'INSTALLDIR', '${${action}}')"
      RESULT_VARIABLE failed OUTPUT_VARIABLE more ERROR_VARIABLE more)
    string(APPEND output "${more}")
  endforeach()
  # After WriteRegistryValues (5000), which writes the folder, and
  # InstallFiles (4000); before RemoveFiles (3500), while the package is still
  # known by its name and the script is still there.
  foreach(row "'RegisterMenuPackage', 'NOT REMOVE', 5010" "'RemoveMenuPackage', 'REMOVE=\"ALL\"', 3490")
    execute_process(
      COMMAND ${timed} ${MSIBUILD} ${OUT} -q
              "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES (${row})"
      RESULT_VARIABLE failed OUTPUT_VARIABLE more ERROR_VARIABLE more)
    string(APPEND output "${more}")
  endforeach()
endif()
file(REMOVE_RECURSE ${stage})
if(failed OR NOT output STREQUAL "")
  file(REMOVE ${OUT})
  message(FATAL_ERROR "building ${OUT} failed:\n${output}")
endif()
