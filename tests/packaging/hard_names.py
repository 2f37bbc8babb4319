"""File names that file managers and shells find hard, as bytes: not UTF-8,
controls, % codes, quotes, shell syntax, markup, bidirectional controls. None
holds a slash, and no two are alike once a lossy decoding has replaced bytes
that are not UTF-8 with U+FFFD, except on purpose: the Latin-1 name and its
decoy."""
NAMES = [
    b"--uris",                           # one of the launcher's options, first
    b"plain.txt",
    b"caf\xe9.txt",                      # Latin-1
    "caf\ufffd.txt".encode(),            # what a lossy decoding of the one above gives
    b"\xff\xfe.bin",
    b"new\nline.txt",
    b"ends in a newline\n",
    b"two\n\nnewlines\n.txt",
    b"\x1b[31mred\tand tab\r",
    b"%f %U %d %% 100%.txt",
    b"it's \"quoted\" \\ back.txt",
    b"-rf",
    b"$(touch pwned)`touch pwned`;&|<b>x<i>*?[ab].txt",
    "e\u202egpj.exe \u65e5\u672c".encode(),
    "\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600.txt".encode(),  # escaped as %D0... and %F0...
    b" blanks around ",
]

# Folders whose names hold % codes and a newline, one inside the other.
FOLDERS = [b"%f %U %d 100% %%f dir", b"new\nline \x1b dir"]
