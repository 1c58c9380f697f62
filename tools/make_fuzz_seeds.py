#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora under tests/fuzz/corpus/<target>/ from small inputs of
the kinds the tests use. Run from the repository root; existing seeds are rewritten."""
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/fuzz/corpus"


def keston(payload: bytes) -> bytes:
    n = len(payload)
    inv = ~n & 0xFFFF
    frame = bytes([0x01, n >> 8, n & 0xFF, inv >> 8, inv & 0xFF]) + payload
    s = sum(frame[1:]) & 0xFFFF
    return frame + bytes([s >> 8, s & 0xFF, 0x04])


BRIDGE = [
    b"$0102030405060708#OK",
    b"+$OK#OK",
    b"$NACK#ER",
    b"$OK#OK$00ff00ff#OK",
    b"$" + b"12" * 64 + b"#OK",
    b"xx#OK$0102#OK trailing",
]
ORVIX = [bytes([ord("$"), ord("S"), ord("T"), 1, 2, 0, 3, ord("#"), ord("O"), ord("K")])]
KESTON = [keston(bytes([0x04, 0x00, 0x02, 0xAA, 0xBB])), keston(bytes(range(16)))]


def chunked(mode: int, parts) -> bytes:
    """The receive target's input: a mode byte, then (length, bytes) chunks."""
    out = bytes([mode])
    for p in parts:
        for i in range(0, len(p), 200):
            piece = p[i:i + 200]
            out += bytes([len(piece)]) + piece
    return out


def write(target: str, seeds) -> None:
    d = OUT / target
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir(parents=True)
    for i, s in enumerate(seeds):
        (d / f"seed{i:02d}").write_bytes(s)


def main() -> None:
    hexes = [p.read_bytes() for p in sorted((ROOT / "resources/HEX").glob("*.hex"))
             if p.stat().st_size < 4096]
    small_hex = [
        b":0400100001020304E2\n:00000001FF\n",
        b":020000040001F9\n:0400100001020304E2\n:00000001FF\n",
        b":0300300002337A1E\n:00000001FF\n",
        b":10001000x1020304FFFFFFFFFFFFFFFFFFFFFFFFE2\r\n",
    ]
    dm = [b"1000 1234\n1001 5678\n1003 9ABC\n"]
    write("fuzz_framers", BRIDGE + ORVIX + KESTON)
    write("fuzz_receive", [chunked(0, [b]) for b in BRIDGE] +
          [chunked(1, [BRIDGE[0][:5], BRIDGE[0][5:]]), chunked(2, [b"$0102#OK\r\n"]),
           chunked(3, KESTON), chunked(4, ORVIX)])
    write("fuzz_hex", small_hex + dm + hexes)
    write("fuzz_ini", [
        b"[OrvixOption]\nversion=19\nVALSetting=01053\nwSetting= \n",
        b"[OrvixOption]\r\nGraphColorSetting=00FF0000FF00\r\n[Other]\nkey=value\n",
        b"; comment\n[OrvixOption]\nnoequals\n=empty\n",
    ])
    write("fuzz_rec", [p.read_bytes() for p in sorted((ROOT / "tests/data/graph").glob("*.rec"))
                       if p.stat().st_size > 0])
    write("fuzz_sim_commands", [
        b"\x00$SD,0095#OK$set_status,0007#OK$ZQ50,08c8,0080,0081,0082,0083#OK",
        b"\x00$ZQ10wbit,00c8,0010,001f,0000,0000#OK$ZQ50,08c8,0010,0000,0000,0000#OK",
        b"\x01$SLAG#$SLAS5c#$ZQdevAddr,005c#OK",
        b"\x00$SD,0095#OK$set_status,0008#OK+$pf00100004\x01\x02\x03\x04#O\x00K",
        b"\x40data=1\rdata=2\r",
    ])
    ifc_rows = [
        "1 /FORs /C8 /10 /01 /2 / / /O /",
        "2 /WRITE /C8 /35 /81 / /100 / / /",
        "3 /DELAY / / / / /50 / / /",
        "4 /FORe / / / / / / / /",
        "5 /IF /C8 /10 /01 / / /2 / /",
        "6 /JUMP / / / / / /1 / /",
        "7 /END / / / / / / / /",
    ]
    write("fuzz_ifc", [
        (":: I2C Funtion Configuration\n" + "\n".join(ifc_rows) + "\n:: END").encode(),
        b":: I2C Funtion Configuration\r\n1 /WRITE /C8 /10 /01 / / / / /extra /more /\r\n",
    ])
    con_items = ["TS_CH_NUM/8/", "LED_CH_NUM/8/", "SENSING_ADD_CNT_MAX/7/",
                 "TS_SR_DEFULT_MODE_0/TS2R_/", "TSENCT_VAL_MODE_0/100/", "I2C_SLAVE_ID/0xC8/", "LED_LOW_DRIVING/FALSE/",
                 "LED_LOW_PWM/FALSE/"] + [f"CH{n}_MAX/300/" for n in range(8)] + ["MAGIC_CODE/0xAA/"]
    write("fuzz_con", [
        "\n".join([":: Touch Sensor Configuration"] + con_items +
                  [":: Touch Channel Configuration"] + [f"TS_CH{n}/T S_{n}/" for n in range(8)] +
                  [":: LED Channel Configuration"] + [f"LED_CH{n}/LED_{n}/" for n in range(8)] +
                  [":: END"]).encode(),
        b":: Touch Sensor Configuration\r\nTS_CH_NUM/4/\r\nTSENCT_VAL_MODE_0/0x3E8\r\n"
        b"TS_SR_DEFULT_MODE_0/TS9R_/\r\nTS_CH5/T S_NONE/\r\nLED_CH7/LED_NONE/extra/\r\n"
        b"UNKNOWN/1/\r\nno slash\r\n:: END",
    ])
    write("fuzz_file_tools", small_hex + hexes + [
        b":020000040001F9\n:2000000000112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF10\n"
        b":00000001FF\n",
    ])


if __name__ == "__main__":
    main()
