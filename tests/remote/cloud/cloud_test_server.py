#!/usr/bin/env python3
"""A local stand-in for the cloud object stores, for the cloud-source tests.

    cloud_test_server.py --mode s3|azure|gcs --root DIR

Binds 127.0.0.1 on a free port and prints "PORT <n>" on its first line. Every
sub-folder of DIR is a bucket (or container) and every file below it an
object. Signatures are recomputed from the request as received, so a client
that signs anything else than what it sends is refused, as the real services
refuse it. Nothing leaves the machine.

S3 (path style): AWS Signature Version 4 with the keys in S3_KEYS; the bucket
"public" also answers anonymous requests; ListObjectsV2 with "/" as the
delimiter, at most 1000 entries a page; the bucket "many" holds 2,500 keys;
each folder also has its marker object "<folder>/"; the bucket "loop" pages
for ever under one token. GET /_stats gives the number of listing requests served.

Azure (path /container/blob): Shared Key for the account "devacct" or a SAS
query with sig=goodsig; the container "public" answers anonymous requests.

GCS (JSON API, /storage/v1/b/<bucket>/o/<object>?alt=media): the bearer token
"gcs-good-token"; the bucket "public" answers anonymous requests.

The object "echo-auth" of any public bucket answers "auth=none" or
"auth=present", whichever the request carried.
"""

import argparse
import base64
import email.utils
import hashlib
import hmac
import http.server
import os
import socketserver
import sys
import urllib.parse
from xml.sax.saxutils import escape

S3_KEYS = {"AKIDTEST": "test-secret-key/EXAMPLE+", "AKIDSESSION": "session-secret"}
S3_SESSION_TOKENS = {"AKIDSESSION": "session-token-1"}
AZURE_ACCOUNT = "devacct"
AZURE_KEY = base64.b64encode(b"azure-test-key-0123456789abcdef").decode()
GCS_TOKEN = "gcs-good-token"
EMPTY_SHA256 = hashlib.sha256(b"").hexdigest()
MANY = ["k%04d.txt" % i for i in range(2500)]
STATS = {"lists": 0}


def aws_quote(text):
    return urllib.parse.quote(text, safe="-_.~")


def keys_of(root, bucket):
    if bucket == "many":
        return {key: b"x" for key in MANY}
    folder = os.path.join(root, bucket)
    if not os.path.isdir(folder):
        return None
    out = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        rel = os.path.relpath(dirpath, folder)
        if rel != ".":
            out[rel.replace(os.sep, "/") + "/"] = b""
        for name in filenames:
            key = os.path.join(rel, name) if rel != "." else name
            with open(os.path.join(dirpath, name), "rb") as f:
                out[key.replace(os.sep, "/")] = f.read()
    return out


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    mode = "s3"
    root = "."

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/octet-stream", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def error(self, status, code):
        body = ("<?xml version=\"1.0\"?><Error><Code>%s</Code></Error>" % code).encode()
        self.send_body(status, body, "application/xml")

    def send_object(self, data):
        etag = '"%s"' % hashlib.md5(data).hexdigest()
        self.send_body(200, data, extra=[("ETag", etag),
                                         ("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT")])

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        raw_path, _, raw_query = self.path.partition("?")
        if raw_path == "/_stats":
            return self.send_body(200, ("lists=%d\n" % STATS["lists"]).encode(), "text/plain")
        if self.mode == "s3":
            return self.s3(raw_path, raw_query)
        if self.mode == "azure":
            return self.azure(raw_path, raw_query)
        return self.gcs(raw_path, raw_query)

    # --- S3 ------------------------------------------------------------------

    def s3_signature_ok(self, raw_path, raw_query):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            return "AccessDenied"
        fields = dict(part.strip().split("=", 1) for part in auth[len("AWS4-HMAC-SHA256 "):].split(","))
        access_key, date, region, service, terminal = fields["Credential"].split("/")
        secret = S3_KEYS.get(access_key)
        if secret is None:
            return "InvalidAccessKeyId"
        if service != "s3" or terminal != "aws4_request":
            return "SignatureDoesNotMatch"
        amz_date = self.headers.get("x-amz-date", "")
        if not amz_date.startswith(date) or self.headers.get("x-amz-content-sha256") != EMPTY_SHA256:
            return "SignatureDoesNotMatch"
        signed = fields["SignedHeaders"].split(";")
        if access_key in S3_SESSION_TOKENS:
            if "x-amz-security-token" not in signed or \
                    self.headers.get("x-amz-security-token") != S3_SESSION_TOKENS[access_key]:
                return "InvalidToken"
        path = "/".join(aws_quote(urllib.parse.unquote(s)) for s in raw_path.split("/"))
        pairs = []
        for piece in raw_query.split("&") if raw_query else []:
            name, _, value = piece.partition("=")
            pairs.append((aws_quote(urllib.parse.unquote(name)), aws_quote(urllib.parse.unquote(value))))
        query = "&".join("%s=%s" % p for p in sorted(pairs))
        headers = "".join("%s:%s\n" % (h, (self.headers.get(h) or "").strip()) for h in signed)
        creq = "\n".join([self.command, path, query, headers, ";".join(signed), EMPTY_SHA256])
        scope = "/".join([date, region, "s3", "aws4_request"])
        sts = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope,
                         hashlib.sha256(creq.encode()).hexdigest()])
        key = ("AWS4" + secret).encode()
        for part in (date, region, "s3", "aws4_request"):
            key = hmac.new(key, part.encode(), hashlib.sha256).digest()
        expected = hmac.new(key, sts.encode(), hashlib.sha256).hexdigest()
        return None if hmac.compare_digest(expected, fields["Signature"]) else "SignatureDoesNotMatch"

    def s3(self, raw_path, raw_query):
        parts = raw_path.lstrip("/").split("/", 1)
        bucket = urllib.parse.unquote(parts[0])
        key = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
        if bucket == "public" and "Authorization" not in self.headers:
            problem = None
        else:
            problem = self.s3_signature_ok(raw_path, raw_query)
        if problem:
            return self.error(403, problem)
        if bucket == "public" and key == "echo-auth":
            present = "Authorization" in self.headers
            return self.send_body(200, b"auth=present\n" if present else b"auth=none\n", "text/plain")
        objects = keys_of(self.root, bucket)
        if objects is None:
            return self.error(404, "NoSuchBucket")
        params = dict(urllib.parse.parse_qsl(raw_query, keep_blank_values=True))
        if not key and params.get("list-type") == "2":
            return self.s3_list(objects, params)
        if key not in objects:
            return self.error(404, "NoSuchKey")
        self.send_object(objects[key])

    def s3_list(self, objects, params):
        STATS["lists"] += 1
        prefix = params.get("prefix", "")
        delimiter = params.get("delimiter", "")
        items = []
        seen = set()
        for key in sorted(objects):
            if not key.startswith(prefix):
                continue
            rest = key[len(prefix):]
            if delimiter and delimiter in rest:
                folder = prefix + rest.split(delimiter, 1)[0] + delimiter
                if folder not in seen:
                    seen.add(folder)
                    items.append(("prefix", folder))
                continue
            items.append(("key", key))
        start = int(params.get("continuation-token", "0") or "0")
        page = items[start:start + 1000]
        truncated = start + 1000 < len(items)
        if self.path.startswith("/loop"):
            # A broken server: every page says there is more, under the same token.
            out = ("<ListBucketResult><IsTruncated>true</IsTruncated>"
                   "<NextContinuationToken>7</NextContinuationToken></ListBucketResult>")
            return self.send_body(200, out.encode(), "application/xml")
        out = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
               "<ListBucketResult><Prefix>%s</Prefix><KeyCount>%d</KeyCount>" % (escape(prefix), len(page)),
               "<IsTruncated>%s</IsTruncated>" % ("true" if truncated else "false")]
        if truncated:
            out.append("<NextContinuationToken>%d</NextContinuationToken>" % (start + 1000))
        for kind, value in page:
            if kind == "key":
                out.append("<Contents><Key>%s</Key><LastModified>2024-01-02T03:04:05.000Z</LastModified>"
                           "<Size>%d</Size></Contents>" % (escape(value), len(objects[value])))
        for kind, value in page:
            if kind == "prefix":
                out.append("<CommonPrefixes><Prefix>%s</Prefix></CommonPrefixes>" % escape(value))
        out.append("</ListBucketResult>")
        self.send_body(200, "\n".join(out).encode(), "application/xml")

    # --- Azure ---------------------------------------------------------------

    def azure(self, raw_path, raw_query):
        parts = raw_path.lstrip("/").split("/", 1)
        container = urllib.parse.unquote(parts[0])
        blob = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
        params = dict(urllib.parse.parse_qsl(raw_query, keep_blank_values=True))
        auth = self.headers.get("Authorization")
        if raw_query:
            if params.get("sig") != "goodsig" or auth:
                return self.error(403, "AuthenticationFailed")
        elif auth:
            ms = sorted((k.lower(), v.strip()) for k, v in self.headers.items()
                        if k.lower().startswith("x-ms-"))
            if self.headers.get("x-ms-version") != "2021-08-06" or not self.headers.get("x-ms-date"):
                return self.error(403, "AuthenticationFailed")
            sts = "\n".join([self.command] + [""] * 11 + ["\n".join("%s:%s" % p for p in ms),
                                                          "/" + AZURE_ACCOUNT + raw_path])
            sig = base64.b64encode(hmac.new(base64.b64decode(AZURE_KEY), sts.encode(),
                                            hashlib.sha256).digest()).decode()
            if auth != "SharedKey %s:%s" % (AZURE_ACCOUNT, sig):
                return self.error(403, "AuthenticationFailed")
        elif container != "public":
            return self.error(404, "ResourceNotFound")
        self.serve(container, blob)

    def serve(self, bucket, name):
        if bucket == "public" and name == "echo-auth":
            present = "Authorization" in self.headers
            return self.send_body(200, b"auth=present\n" if present else b"auth=none\n", "text/plain")
        objects = keys_of(self.root, bucket) or {}
        if name not in objects or name.endswith("/"):
            return self.error(404, "NotFound")
        self.send_object(objects[name])

    # --- GCS -----------------------------------------------------------------

    def gcs(self, raw_path, raw_query):
        prefix = "/storage/v1/b/"
        if not raw_path.startswith(prefix) or "/o/" not in raw_path or raw_query != "alt=media":
            return self.error(400, "BadRequest")
        bucket, _, name = raw_path[len(prefix):].partition("/o/")
        bucket = urllib.parse.unquote(bucket)
        name = urllib.parse.unquote(name)
        auth = self.headers.get("Authorization")
        if auth is not None and auth != "Bearer " + GCS_TOKEN:
            return self.error(401, "Unauthorized")
        if auth is None and bucket != "public":
            return self.error(401, "Unauthorized")
        self.serve(bucket, name)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["s3", "azure", "gcs"], default="s3")
    parser.add_argument("--root", default=".")
    args = parser.parse_args()
    Handler.mode = args.mode
    Handler.root = args.root
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
