#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
#   scripts/fuzz.sh TARGET [SECONDS]     e.g. scripts/fuzz.sh fuzz_framing 600
# Targets: fuzz_framing, fuzz_mlkem_decaps, fuzz_mls_message, fuzz_json_reader, fuzz_chat_payload,
# fuzz_chat_receive, fuzz_chat_frames, fuzz_link_texts, fuzz_credential, fuzz_room_keys, fuzz_room_state,
# fuzz_service_group, fuzz_check_commit, fuzz_room_apply, fuzz_room_join,
# fuzz_ffi_records, fuzz_ffi_room_records, fuzz_ffi_key_records. Application: fuzz_model_records,
# fuzz_kit_tokens, fuzz_platform_inputs.
# It fuzzes in the optimized fuzz build, build-fuzz-optimized/ (scripts/build_fuzz.sh). The run starts
# from the kept inputs in fuzz/corpus/TARGET and grows its corpus in build-fuzz-optimized/corpus/TARGET; keep a new input that matters by copying it (minimised, with -minimize_crash
# or -merge) into fuzz/corpus/TARGET, which scripts/test.sh replays as a test. A dictionary
# fuzz/NAME.dict (NAME is TARGET without "fuzz_") is used when present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-60}

"$root/scripts/setup.sh" --fuzz
build_dir="$root/build-fuzz-optimized"
"$root/scripts/build_fuzz.sh" --optimized "$target"

source "$root/scripts/sanitizer_options.sh"
corpus="$build_dir/corpus/$target"
mkdir -p "$corpus"
dictionary=()
if [[ -f "$root/fuzz/${target#fuzz_}.dict" ]]; then dictionary=(-dict="$root/fuzz/${target#fuzz_}.dict"); fi
"$build_dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "${dictionary[@]}" "$corpus" \
  "$root/fuzz/corpus/$target"
