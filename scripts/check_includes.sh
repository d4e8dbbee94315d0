#!/usr/bin/env bash
# Fails when a module includes the headers of a module it does not depend on: the layering of the
# core and the application is what each module's CMakeLists.txt declares (DEPENDS of corvane_module
# or corvane_app_module, or the corvane_* libraries a tool's library links), followed through the
# modules it names. A module's own tests and test helpers (tests/, testing/) are left out: they may
# reach further. The records the core exports (ffi_types) belong to the boundary: only the modules
# that export (session, ffi) may include them, whatever a module declares.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -A direct    # module -> the modules it declares, space separated
declare -A folder_of # module -> its source folder
# The local service's demo peers run the core's chat session inside the server, like the bridge.
declare -A edge_only=([ffi_types]=" session ffi devservice_server ")  # module -> the only modules that may include it
declare -A own_folders # module -> its subfolders that are modules of their own, as a grep alternation
declare -A gathered  # library that gathers modules -> those modules

# The corvane_* names in the text of one CMake command, from its opening line to its closing ")".
linked_modules() {  # FILE COMMAND_REGEX
  awk -v start="$2" '$0 ~ start {on=1} on {print} on && /[)][[:space:]]*$/ {on=0}' "$1" |
    sed -E 's/^[a-z_]+[(]//' | { grep -o 'corvane_[a-z_]*' || true; } | sed 's/^corvane_//' | sort -u | tr '\n' ' '
}

for list in core/*/CMakeLists.txt; do
  module=$(basename "$(dirname "$list")")
  folder_of[$module]=core/$module
  direct[$module]=$(linked_modules "$list" "^(corvane_module[(]|target_link_libraries[(]corvane_${module} )" | sed "s/\b$module\b//; s/\bflags\b//")
done
for list in tools/*/CMakeLists.txt; do
  module=$(basename "$(dirname "$list")")
  folder_of[$module]=tools/$module
  direct[$module]=$(linked_modules "$list" "^target_link_libraries[(]corvane_${module}_logic" |
    sed "s/\b${module}_logic\b//; s/\bflags\b//")
  # A tool's server (its program around the logic) is a module of its own, with what it links.
  server_list=tools/$module/server/CMakeLists.txt
  if [[ -e "$server_list" ]]; then
    folder_of[${module}_server]=tools/$module/server
    direct[${module}_server]=$(linked_modules "$server_list" "^target_link_libraries[(]corvane_${module}_server$" |
      sed "s/\b${module}_server\b//; s/\bflags\b//")
    own_folders[$module]="|server"
  fi
done

# Application modules are named app_<folder> and include each other as "app/<folder>/...". A folder
# whose CMakeLists.txt makes no module of its own (app/kit) holds modules one level down, named
# app_<folder>_<subfolder> and included as "app/<folder>/<subfolder>/...".
for list in app/*/CMakeLists.txt app/*/*/CMakeLists.txt; do
  [[ -e "$list" ]] || continue
  grep -q "^corvane_app_module(" "$list" || continue
  folder=${list%/CMakeLists.txt}
  module=$(echo "${folder}" | tr / _)
  folder_of[$module]=$folder
  direct[$module]=$(linked_modules "$list" "^corvane_app_module[(]" | sed "s/\b$module\b//; s/\bflags\b//")
done
# A module's subfolder that is a module of its own is checked as that module, not as its parent's.
for module in "${!folder_of[@]}"; do
  [[ "${folder_of[$module]}" == app/*/* ]] || continue
  parent=$(echo "${folder_of[$module]%/*}" | tr / _)
  [[ -n "${folder_of[$parent]:-}" ]] && own_folders[$parent]+="|${folder_of[$module]##*/}"
done

# A library that only gathers others (corvane_app_kit: the kit's four parts) stands for them.
for list in app/*/CMakeLists.txt; do
  umbrella=app_$(basename "$(dirname "$list")")
  [[ -n "${folder_of[$umbrella]:-}" ]] && continue
  parts=$(linked_modules "$list" "^target_link_libraries[(]corvane_${umbrella} INTERFACE" | sed "s/\b$umbrella\b//")
  [[ -n "$parts" ]] && gathered[$umbrella]=$parts
done
for module in "${!direct[@]}"; do
  expanded=""
  for dep in ${direct[$module]}; do expanded+="${gathered[$dep]:-$dep} "; done
  direct[$module]=$expanded
done

# A target that a module defines besides its library (corvane_ffi_contract, say) stands for that
# module: strip trailing "_part"s until a module's name remains.
for module in "${!direct[@]}"; do
  resolved=""
  for dep in ${direct[$module]}; do
    while [[ -z "${folder_of[$dep]:-}" && "$dep" == *_* ]]; do dep=${dep%_*}; done
    resolved+="$dep "
  done
  direct[$module]=$resolved
done

# Every module a module may include: itself and what it declares, followed transitively.
allowed_of() {
  local -A seen=()
  local queue=("$1") next
  while ((${#queue[@]} > 0)); do
    next=${queue[0]}
    queue=("${queue[@]:1}")
    [[ -n "${seen[$next]:-}" ]] && continue
    seen[$next]=1
    for dep in ${direct[$next]:-}; do queue+=("$dep"); done
  done
  echo "${!seen[@]}"
}

failures=0
for module in "${!folder_of[@]}"; do
  allowed=" $(allowed_of "$module") "
  # The included module is read with bash's own pattern matching: a command per include line
  # would fork thousands of processes.
  while IFS= read -r line; do
    file=${line%%:*}
    [[ "${line#*:}" =~ \#[[:space:]]*include[[:space:]]+\"([^/\"]+)/([^/\"]+/)?([^/\"]+/)? ]] || continue
    included=${BASH_REMATCH[1]}
    if [[ "$included" == app ]]; then
      included=app_${BASH_REMATCH[2]%/}
      # A subfolder that is a module of its own (app/model/values) is that module.
      if [[ -n "${BASH_REMATCH[3]}" && -n "${folder_of[${included}_${BASH_REMATCH[3]%/}]:-}" ]]; then
        included=${included}_${BASH_REMATCH[3]%/}
      fi
    fi
    [[ -z "${folder_of[$included]:-}" ]] && continue  # not one of our modules
    if [[ -n "${edge_only[$included]:-}" && "${edge_only[$included]}" != *" $module "* && "$module" != "$included" ]]; then
      edge=${edge_only[$included]# }
      edge=${edge% }
      echo "check_includes: $file includes \"$included/...\", which only ${edge// / and } may include:" \
           "what crosses the boundary is converted there" >&2
      failures=$((failures + 1))
    elif [[ "$allowed" != *" $included "* ]]; then
      echo "check_includes: $file includes \"$included/...\", but $module does not depend on $included" \
           "(its declared dependencies: ${direct[$module]:-none})" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' \
             "${folder_of[$module]}" | grep -vE "^${folder_of[$module]}/(tests|testing${own_folders[$module]:-})/" | sed -E 's/^([^:]+):[0-9]+:/\1:/')
done

# An area's rules (corvane_app_module(<area>_rules ...)) are built without Qt Widgets: a rules file
# includes, of the folders that have rules, only their rules, never the widgets beside them.
declare -A rules_file  # "app/<folder>/<name>.h" of every rules source -> 1
declare -A rules_of    # rules library -> its sources' paths, space separated
declare -A rules_folder
for list in app/*/CMakeLists.txt app/*/*/CMakeLists.txt; do
  [[ -e "$list" ]] || continue
  folder=${list%/CMakeLists.txt}
  while read -r name; do
    [[ -n "$name" ]] || continue
    sources=$(awk -v start="^corvane_app_module[(]${name}([[:space:]]|$)" '$0 ~ start {on=1} on {print} on && /[)][[:space:]]*$/ {on=0}' "$list" |
      sed -E 's/^corvane_app_module[(][a-z_]+//; s/DEPENDS.*//' | grep -oE '[A-Za-z0-9_]+\.(cpp|h)' || true)
    rules_folder[$name]=$folder
    for source in $sources; do
      rules_of[$name]+="$folder/$source "
      rules_file[$folder/${source%.*}.h]=1
    done
  done < <(grep -oE '^corvane_app_module[(][a-z_]+_rules\>' "$list" | sed 's/^corvane_app_module(//')
done
for name in "${!rules_of[@]}"; do
  for source in ${rules_of[$name]}; do
    for file in "$source" "${source%.*}.h"; do
      [[ -e "$file" ]] || continue
      while IFS= read -r included; do
        [[ -n "$included" ]] || continue
        has_rules=""
        for folder in "${rules_folder[@]}"; do [[ "${included%/*}" == "$folder" ]] && has_rules=1; done
        if [[ -n "$has_rules" && -z "${rules_file[$included]:-}" ]]; then
          echo "check_includes: $file, one of corvane_app_$name, includes \"$included\", which is not a rule" >&2
          failures=$((failures + 1))
        fi
      done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"app/[^"]+"' "$file" | sed -E 's/.*"(app\/[^"]+)"/\1/')
    done
  done
done

# The desktop's screens read the model through their area's interface: only its adapters
# (AppModel<Something>) and the program's composition root include the application model itself.
desktop_root_files=" app/desktop/shell/ApplicationShell.h app/desktop/shell/ApplicationShell.cpp app/desktop/shell/HomeScreen.h app/desktop/shell/HomeScreen.cpp app/desktop/shell/AppDelegate.h app/desktop/shell/AppDelegate.cpp "
while IFS= read -r file; do
  [[ "${file##*/}" == AppModel* || "$desktop_root_files" == *" $file "* ]] && continue
  echo "check_includes: $file includes \"app/model/AppModel.h\": a screen reads the model through its area's interface" >&2
  failures=$((failures + 1))
done < <(grep -rlE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]+"app/model/AppModel\.h"' app/desktop |
           grep -vE '/(tests|testing)/' || true)

if ((failures > 0)); then
  echo "check_includes: $failures include(s) reach a module above the including one" >&2
  exit 1
fi
echo "check_includes: every module includes only what it depends on"
