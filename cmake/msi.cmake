# cmake -DWXS= -DSCOPE=user|machine -DEXE= -DICON= -DVERSION= -DARCH=x86|x64 -DHOMEPAGE=
#       -DMESSAGES= -DOUT= -P msi.cmake
#
# Builds one of zel's Windows installers with wixl: WXS installs for the
# current user or for the whole machine, as SCOPE says. Two builds of the same
# inputs give the same bytes: wixl's random package code and the current time
# are replaced by a code derived from the inputs and by SOURCE_DATE_EPOCH (else
# the last commit's time). An empty HOMEPAGE leaves out the help link.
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
string(UUID package_code NAMESPACE ${upgrade_code}
       NAME "package ${VERSION} ${ARCH} ${exe_hash} ${icon_hash} ${wxs_hash}" TYPE SHA1 UPPER)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -C ${CMAKE_CURRENT_LIST_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

# wixl takes its sources from the working folder, and its cabinet records each
# file's time: the staged copies have the fixed one.
set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage})
file(COPY ${EXE} ${ICON} DESTINATION ${stage})
get_filename_component(exe_name ${EXE} NAME)
get_filename_component(icon_name ${ICON} NAME)
execute_process(COMMAND touch -d @${epoch} ${stage}/${exe_name} ${stage}/${icon_name}
                COMMAND_ERROR_IS_FATAL ANY)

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
          -D Exe=${exe_name} -D Icon=${icon_name} -D Homepage=${HOMEPAGE}
          -D ProgramFiles=${program_files} -D Win64=${win64} -D MenuStringId=${menu_string_id} ${WXS}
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
file(REMOVE_RECURSE ${stage})
if(failed OR NOT output STREQUAL "")
  file(REMOVE ${OUT})
  message(FATAL_ERROR "building ${OUT} failed:\n${output}")
endif()
