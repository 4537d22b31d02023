#!/usr/bin/env python3
"""Second opinion on mails for the splitter tests, from Python's standard
email package.

  mime_crosscheck.py parts MAIL
      One line per leaf part, in mail order, fields separated by TAB:
      content type, disposition ("-" when none), file name bytes in hex
      (encoded words decoded, no charset conversion; "-" when none),
      declared charset ("-"), decoded payload in hex, and the payload
      converted from UTF-8 to Windows-1252 in hex ("-" unless the part is
      text in UTF-8).
  mime_crosscheck.py words HEX...
      For each argument (the bytes of a header text in hex), the bytes of
      its encoded words decoded, without charset conversion, in hex.

Any failure exits non-zero with a message on standard error.
"""
import email
import sys
from email.header import decode_header


def header_bytes(text):
    out = b""
    for chunk, _charset in decode_header(text):
        out += chunk if isinstance(chunk, bytes) else chunk.encode("latin-1")
    return out


def parts(path):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f)
    for part in message.walk():
        if part.is_multipart():
            continue
        ctype = part.get_content_type()
        disposition = part.get_content_disposition() or "-"
        filename = part.get_filename()
        filename_hex = header_bytes(filename).hex() if filename is not None else "-"
        charset = part.get_content_charset() or "-"
        payload = part.get_payload(decode=True) or b""
        converted = "-"
        if part.get_content_maintype() == "text" and charset == "utf-8":
            converted = payload.decode("utf-8").encode("cp1252").hex()
        print("\t".join([ctype, disposition, filename_hex, charset, payload.hex(), converted]))


def words(hex_texts):
    for h in hex_texts:
        print(header_bytes(bytes.fromhex(h).decode("latin-1")).hex())


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "parts":
        parts(sys.argv[2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "words":
        words(sys.argv[2:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
