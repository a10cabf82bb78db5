# shellcheck shell=bash
# The project's fixes to libfyaml's scanner (scripts/libfyaml/*.patch), for
# every build of the library (scripts/build-libfyaml.sh, windows-deps.sh).
# Sourced; the caller sets `root`, the checkout.

# shellcheck disable=SC2154 # root is the caller's
libfyaml_patches=("$root"/scripts/libfyaml/*.patch)

# A hash of the patches, kept in a build's stamp so that changed patches
# rebuild the library.
libfyaml_patches_hash() {
  cat "${libfyaml_patches[@]}" | sha256sum | cut -d ' ' -f 1
}

# Applies the patches, in name order, to the unpacked source in SRC.
apply_libfyaml_patches() {
  local patch
  for patch in "${libfyaml_patches[@]}"; do
    patch -d "$1" -p1 -s --no-backup-if-mismatch <"$patch"
  done
}
