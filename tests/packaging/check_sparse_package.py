#!/usr/bin/env python3
"""check_sparse_package.py BUILD VERSION ARCH: the sparse package that
packaging/appx/make-sparse-package writes for BUILD's zel-menu.dll, made as
scripts/package makes it, from throwaway keys, and read as Windows reads it:

- two runs give the same bytes;
- the XML parts are deflated, a logo that deflate makes smaller deflated and
  the others stored;
- the block map's hash of every 64 KiB block, and each entry's size and local
  header size, recomputed from the zip, are the ones it states, a logo of
  several blocks among them; for a deflated file, each block's compressed
  size, and those bytes inflate alone to that block;
- the manifest's verb is offered for every file (item type *) and names the
  class that the COM server entry names, which is the class zel-menu.dll
  serves (its bytes hold that GUID), and the COM entry names zel-menu.dll,
  built beside zel.exe;
- the Publisher is the subject of the certificate in the signature;
- every entry of the signed package reads back whole, its size and CRC, both
  through Python's zipfile and through unzip -t, and the block map still
  holds there;
- osslsigncode verifies the signed package, and refuses it with one byte of
  the manifest changed;
- make-sparse-package --check, which stands between the signing and the MSIs,
  passes the signed package and refuses one whose [Content_Types].xml holds
  deflated bytes under the method "stored", as osslsigncode leaves a stored
  entry;
- --family-name gives the family name Windows gives: for the publisher of
  Windows' own packages, the publisher id every Windows shows for them.
"""
import base64
import hashlib
import os
import pathlib
import shutil
import subprocess
import struct
import sys
import tempfile
import uuid
import xml.etree.ElementTree as ET
import zipfile
import zlib

build, version, arch = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2], sys.argv[3]
source = pathlib.Path(__file__).resolve().parents[2]
maker = source / "packaging" / "appx" / "make-sparse-package"
BLOCK = 64 * 1024
NS = {"m": "http://schemas.microsoft.com/appx/manifest/foundation/windows10",
      "desktop4": "http://schemas.microsoft.com/appx/manifest/desktop/windows10/4",
      "desktop5": "http://schemas.microsoft.com/appx/manifest/desktop/windows10/5",
      "com": "http://schemas.microsoft.com/appx/manifest/com/windows10",
      "b": "http://schemas.microsoft.com/appx/2010/blockmap"}


def fail(what):
    print(f"check_sparse_package: {what}", file=sys.stderr)
    sys.exit(1)


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        fail(f"{' '.join(map(str, command))}:\n{done.stdout}{done.stderr}")
    return done.stdout


for tool, package in (("openssl", "openssl"), ("osslsigncode", "osslsigncode"), ("unzip", "unzip")):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed (Debian: {package})")
        sys.exit(77)
dll = build / "zel-menu.dll"
if not dll.exists():
    fail(f"{dll} was not built")

work = pathlib.Path(tempfile.mkdtemp())
try:
    # A CA and a signer whose organisation has a comma, which Windows quotes.
    os.chdir(work)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
        "-out", "ca.pem", "-days", "3650", "-subj", "/CN=zel test CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out",
        "signer.csr", "-subj", "/C=DE/O=The zel authors, testing/CN=zel test publisher")
    pathlib.Path("ext").write_text("extendedKeyUsage=codeSigning\n")
    run("openssl", "x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "3650", "-out", "signer.pem", "-extfile", "ext")
    pathlib.Path("password").write_text("throwaway")
    run("openssl", "pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile",
        "ca.pem", "-passout", "file:password", "-out", "signer.p12")

    # Logos of one block, of exactly one, and of two and a bit: the block map
    # has a hash for each, the last one short. The first two are noise, which
    # deflate only makes longer; the third deflates well, and its blocks
    # differ, so that a size or a hash of the wrong block shows.
    logos = work / "logos"
    logos.mkdir()
    for name, size in (("StoreLogo.png", 1000), ("Square44x44Logo.png", BLOCK)):
        (logos / name).write_bytes(hashlib.shake_256(name.encode()).digest(size))
    (logos / "Square150x150Logo.png").write_bytes(
        b"".join(bytes([n]) * 4096 + hashlib.shake_256(bytes([n])).digest(64) for n in range(40))[:2 * BLOCK + 17])
    METHODS = {"AppxManifest.xml": zipfile.ZIP_DEFLATED, "AppxBlockMap.xml": zipfile.ZIP_DEFLATED,
               "[Content_Types].xml": zipfile.ZIP_DEFLATED, "Assets/StoreLogo.png": zipfile.ZIP_STORED,
               "Assets/Square44x44Logo.png": zipfile.ZIP_STORED,
               "Assets/Square150x150Logo.png": zipfile.ZIP_DEFLATED}

    clsid = run("sh", "-c", f"sed -n 's/^set(ZEL_MENU_CLSID \\(.*\\))$/\\1/p' {source}/cmake/explorer-menu.cmake").strip()
    made = []
    for n in (1, 2):
        out = work / f"made{n}.msix"
        run(sys.executable, maker, "--version", version, "--arch", arch, "--clsid", clsid,
            "--dll", "zel-menu.dll", "--certificate", "signer.pem", "--logos", logos, "--out", out)
        made.append(out.read_bytes())
    if made[0] != made[1]:
        fail("two runs gave different bytes")
    print("two runs give the same bytes")

    def read_back(package):
        """Every entry of PACKAGE read whole, by two readers that check its
        size and CRC: Python's zipfile, and unzip."""
        with zipfile.ZipFile(package) as archive:
            try:
                bad = archive.testzip()
                for info in archive.infolist():
                    if len(archive.read(info)) != info.file_size:
                        bad = bad or info.filename
            except (zipfile.BadZipFile, zlib.error) as error:
                bad = str(error)
            if bad:
                fail(f"{package.name}: zipfile does not read back {bad}")
            names = {info.filename for info in archive.infolist()}
        tested = subprocess.run(["unzip", "-t", package], capture_output=True, text=True)
        if tested.returncode != 0 or "No errors detected" not in tested.stdout:
            fail(f"{package.name}: unzip -t finds faults:\n{tested.stdout}{tested.stderr}")
        for name in names:
            if f"testing: {name} " not in tested.stdout.replace("  ", " "):
                fail(f"{package.name}: unzip -t did not test {name}:\n{tested.stdout}")
        return names

    def check_block_map(package):
        """The block map against the zip's own bytes; the number of blocks."""
        raw = package.read_bytes()
        with zipfile.ZipFile(package) as archive:
            blockmap = ET.fromstring(archive.read("AppxBlockMap.xml"))
            if blockmap.get("HashMethod") != "http://www.w3.org/2001/04/xmlenc#sha256":
                fail(f"the block map hashes with {blockmap.get('HashMethod')}")
            listed = {}
            for entry in blockmap.findall("b:File", NS):
                listed[entry.get("Name").replace("\\", "/")] = entry
            payload = {i.filename for i in archive.infolist()} - {
                "AppxBlockMap.xml", "[Content_Types].xml", "AppxSignature.p7x"}
            if set(listed) != payload:
                fail(f"the block map lists {sorted(listed)}, the package holds {sorted(payload)}")
            blocks = 0
            for info in archive.infolist():
                if info.compress_type != METHODS.get(info.filename, info.compress_type):
                    fail(f"{info.filename} is kept with method {info.compress_type}, "
                         f"not {METHODS[info.filename]}")
                if info.filename not in listed:
                    continue
                entry, data = listed[info.filename], archive.read(info)
                at = info.header_offset
                header = 30 + int.from_bytes(raw[at + 26:at + 28], "little") + int.from_bytes(raw[at + 28:at + 30], "little")
                if int(entry.get("Size")) != len(data) or int(entry.get("LfhSize")) != header:
                    fail(f"{info.filename}: block map says {entry.get('Size')} bytes, header "
                         f"{entry.get('LfhSize')}; the zip, {len(data)} and {header}")
                pieces = [data[i:i + BLOCK] for i in range(0, len(data), BLOCK)]
                stated = entry.findall("b:Block", NS)
                actual = [base64.b64encode(hashlib.sha256(piece).digest()).decode() for piece in pieces]
                if [b.get("Hash") for b in stated] != actual:
                    fail(f"{info.filename}: the block map's hashes are not the file's")
                sizes = [b.get("Size") for b in stated]
                if info.compress_type == zipfile.ZIP_STORED and sizes != [None] * len(sizes):
                    fail(f"{info.filename} is stored, and the block map gives compressed sizes {sizes}")
                if info.compress_type == zipfile.ZIP_DEFLATED:
                    # Each block's compressed bytes, where the one before ends,
                    # inflate with no other to that block.
                    if None in sizes:
                        fail(f"{info.filename} is deflated, and a block has no compressed size: {sizes}")
                    stored = raw[at + header:at + header + info.compress_size]
                    if sum(map(int, sizes)) != len(stored):
                        fail(f"{info.filename}: its blocks' sizes {sizes} add up to other than {len(stored)}")
                    start = 0
                    for size, piece in zip(map(int, sizes), pieces):
                        try:
                            inflated = zlib.decompressobj(-15).decompress(stored[start:start + size])
                        except zlib.error as error:
                            fail(f"{info.filename}: the block at {start} does not inflate alone: {error}")
                        if inflated != piece:
                            fail(f"{info.filename}: the {size} bytes at {start} do not inflate to their block")
                        start += size
                blocks += len(actual)
            return blocks, ET.fromstring(archive.read("AppxManifest.xml"))

    package = work / "made1.msix"
    read_back(package)
    blocks, manifest = check_block_map(package)
    if blocks != 1 + 1 + 1 + 3:
        fail(f"{blocks} blocks, where the manifest and the three logos make 6")
    print(f"the block map's {blocks} hashes are the files', the deflated blocks' sizes too")

    # The manifest's class, the DLL's and the COM entry's.
    verbs = manifest.findall(".//desktop4:Extension/desktop4:FileExplorerContextMenus/"
                             "desktop5:ItemType/desktop5:Verb", NS)
    classes = manifest.findall(".//com:Extension/com:ComServer/com:SurrogateServer/com:Class", NS)
    if len(verbs) != 1 or len(classes) != 1:
        fail(f"{len(verbs)} verbs and {len(classes)} COM classes, not one of each")
    item_types = manifest.findall(".//desktop4:FileExplorerContextMenus/desktop5:ItemType", NS)
    if [item.get("Type") for item in item_types] != ["*"]:
        fail(f"the verb is offered for {[item.get('Type') for item in item_types]}, not for every file (*)")
    if verbs[0].get("Clsid") != classes[0].get("Id"):
        fail(f"the verb names {verbs[0].get('Clsid')}, the COM server {classes[0].get('Id')}")
    if uuid.UUID(verbs[0].get("Clsid")).bytes_le not in dll.read_bytes():
        fail(f"zel-menu.dll does not hold the class {verbs[0].get('Clsid')}")
    if classes[0].get("Path") != dll.name or not (build / "zel.exe").is_file():
        fail(f"the COM class's DLL is {classes[0].get('Path')}, not {dll.name} beside zel.exe in {build}")
    identity = manifest.find("m:Identity", NS)
    if identity.get("Version") != version + ".0" or identity.get("ProcessorArchitecture") != arch:
        fail(f"the identity is {identity.attrib}")
    print(f"the verb, for every file, is the class {verbs[0].get('Clsid')} of zel-menu.dll, beside zel.exe")

    # Signed as scripts/package signs, then verified.
    signed = work / "signed.msix"
    run("osslsigncode", "sign", "-pkcs12", "signer.p12", "-readpass", "password", "-n", "zel",
        "-time", "1700000000", "-in", package, "-out", signed)
    run("osslsigncode", "verify", "-CAfile", "ca.pem", "-in", signed)
    names = read_back(signed)
    if "AppxSignature.p7x" not in names or check_block_map(signed)[0] != blocks:
        fail(f"the signed package holds {sorted(names)}, and its block map does not hold as before")
    print(f"every one of the signed package's {len(names)} entries reads back whole, "
          "through zipfile and unzip -t, and the block map holds")
    run(sys.executable, maker, "--check", signed)

    # The gate refuses what osslsigncode makes of a stored [Content_Types].xml:
    # deflated bytes under the method "stored", in both headers.
    broken = bytearray(signed.read_bytes())
    with zipfile.ZipFile(signed) as archive:
        info = archive.getinfo("[Content_Types].xml")
    central = broken.rfind(b"PK\x01\x02", 0, broken.rfind(b"[Content_Types].xml"))
    for at, method in ((info.header_offset + 8, 0), (central + 10, 0)):
        if struct.unpack_from("<H", broken, at)[0] != zipfile.ZIP_DEFLATED:
            fail("the signed [Content_Types].xml is not deflated where the test looks")
        struct.pack_into("<H", broken, at, method)
    (work / "broken.msix").write_bytes(broken)
    if subprocess.run(["unzip", "-tq", "broken.msix"], capture_output=True).returncode == 0:
        fail("unzip -t passes the package made broken here: the test's fault is not the one to find")
    refused = subprocess.run([sys.executable, maker, "--check", "broken.msix"], capture_output=True, text=True)
    if refused.returncode == 0 or "[Content_Types].xml" not in refused.stderr:
        fail(f"make-sparse-package --check passes a package whose [Content_Types].xml does not read back:"
             f"\n{refused.stderr}")
    print("make-sparse-package --check passes the signed package and refuses a broken one")
    run("osslsigncode", "extract-signature", "-in", signed, "-out", "signature.der")
    pems = run("openssl", "pkcs7", "-inform", "DER", "-in", "signature.der", "-print_certs")
    pems = ["-----BEGIN CERTIFICATE-----" + p.split("-----END CERTIFICATE-----")[0] +
            "-----END CERTIFICATE-----\n" for p in pems.split("-----BEGIN CERTIFICATE-----")[1:]]

    def name(pem, which):  # RFC 2253: most specific first, "," escaped as "\,"
        return run("openssl", "x509", "-noout", f"-{which}", "-nameopt", "RFC2253,-esc_msb",
                   input=pem).split("=", 1)[1].strip()

    leaves = [pem for pem in pems if name(pem, "subject") != name(pem, "issuer")]
    if len(leaves) != 1:
        fail(f"the signature carries {len(leaves)} signer's certificates")
    # Windows writes the same attributes joined by ", ", a value with a comma quoted.
    parts = []
    for part in name(leaves[0], "subject").replace("\\,", "\0").split(","):
        key, value = part.split("=", 1)
        value = value.replace("\0", ",")
        parts.append(f'{key}="{value}"' if "," in value else f"{key}={value}")
    signer = ", ".join(parts)
    expected = 'CN=zel test publisher, O="The zel authors, testing", C=DE'
    if signer != expected:
        fail(f"the signature's certificate is {signer}, not the one made here")
    if identity.get("Publisher") != signer:
        fail(f"Publisher is '{identity.get('Publisher')}', the signer '{signer}'")
    print(f"Publisher is the signer's subject, {expected}")

    # One changed byte of the manifest is refused.
    changed = bytearray(signed.read_bytes())
    at = changed.find(b"PublisherDisplayName>The zel")
    changed[at + len("PublisherDisplayName>")] ^= 1
    (work / "changed.msix").write_bytes(changed)
    refused = subprocess.run(["osslsigncode", "verify", "-CAfile", "ca.pem", "-in", "changed.msix"],
                             capture_output=True, text=True)
    if refused.returncode == 0:
        fail("osslsigncode verifies a package whose manifest was changed")
    print("osslsigncode verifies the signed package and refuses a changed one")

    # The per-machine MSI provisions and removes the package by its family
    # name; a wrong one would leave it for every user after an uninstall.
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "windows.key",
        "-out", "windows.pem", "-days", "1", "-subj",
        "/C=US/ST=Washington/L=Redmond/O=Microsoft Corporation/CN=Microsoft Corporation")
    run(sys.executable, maker, "--version", version, "--arch", arch, "--clsid", clsid,
        "--dll", "zel-menu.dll", "--certificate", "windows.pem", "--logos", logos, "--out", "windows.msix")
    family = run(sys.executable, maker, "--family-name", "windows.msix").strip()
    if family != "zel.ContextMenu_8wekyb3d8bbwe":
        fail(f"the family name for Windows' own publisher is {family}, not zel.ContextMenu_8wekyb3d8bbwe")
    print(f"the family name is Windows', {family}")
finally:
    shutil.rmtree(work, ignore_errors=True)
print("check_sparse_package: ok")
