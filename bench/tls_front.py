#!/usr/bin/env python3
"""A TLS front for the simulated forum across a slow network, for the midnight
bench: https on 127.0.0.1 (a certificate the caller made) in front of the
simulator's plain port, with every byte delayed by a one-way time in each
direction, so a TLS handshake pays its round trip (one for TLS 1.3). TCP's
own handshake is not delayed (the kernel answers it before a user-space relay
sees the connection): a connection opened anew costs one round trip less than
across a real network, and the client sees no connect time.

    tls_front.py --upstream PORT --one-way MS [--cert CERT --key KEY]

Without a certificate the front speaks the simulator's plain http. Prints the port it listens on, then serves until stdin closes.
"""
import argparse
import asyncio
import os
import ssl
import sys
import time


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def delayed_pipe(reader, writer, one_way, not_before):
    """Copies reader to writer, each chunk `one_way` seconds after it came
    (and not before `not_before`), in order."""
    queue = asyncio.Queue()

    async def take():
        try:
            while data := await reader.read(65536):
                queue.put_nowait((max(time.monotonic() + one_way, not_before), data))
        except ConnectionError:
            pass
        queue.put_nowait((time.monotonic() + one_way, b""))

    async def give():
        try:
            while True:
                due, data = await queue.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            try:
                writer.close()
            except Exception:
                pass

    await asyncio.gather(take(), give())


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--one-way", type=float, default=0.0, help="milliseconds")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    one_way = args.one_way / 1000.0

    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    async def terminate(reader, writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", args.upstream)
        except OSError:
            writer.close()
            return
        await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))

    if context:
        tls = await asyncio.start_server(terminate, "127.0.0.1", 0, ssl=context)
        inner_port = tls.sockets[0].getsockname()[1]
    else:
        inner_port = args.upstream

    async def relay(reader, writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", inner_port)
        except OSError:
            writer.close()
            return
        await asyncio.gather(delayed_pipe(reader, up_writer, one_way, 0.0),
                             delayed_pipe(up_reader, writer, one_way, 0.0))

    front = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(front.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    os._exit(0)  # the connections still open go with the process


if __name__ == "__main__":
    asyncio.run(main())
