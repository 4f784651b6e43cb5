# Records the SHA-256 of the built module beside it, as sha256sum writes it; the program checks
# the module's bytes against it before it maps them.
file(SHA256 "${MODULE}" digest)
get_filename_component(name "${MODULE}" NAME)
file(WRITE "${MODULE}.sha256.part" "${digest}  ${name}\n")
file(RENAME "${MODULE}.sha256.part" "${MODULE}.sha256")
