// The npm age library (age-encryption, typage) as a peer of fecrypt's age files: makes keys,
// encrypts and decrypts files for the tests. The library is found in the folder that
// scripts/npm-peer.sh installed it into (FE_NPM_PEER_DIR).
//
//   node peer.mjs keygen IDENTITY_FILE               prints the recipient
//   node peer.mjs encrypt-to RECIPIENT... -- IN OUT [armor]
//   node peer.mjs encrypt-pass PASSWORD_FILE LOG2N IN OUT [armor]
//   node peer.mjs decrypt-id IDENTITY_FILE IN OUT
//   node peer.mjs decrypt-pass PASSWORD_FILE IN OUT
import { webcrypto } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

// Node 18 has WebCrypto (the library's random source) as a module only; 19 and later as a
// global too. Set before the library is loaded.
globalThis.crypto ??= webcrypto;

const dir = process.env.FE_NPM_PEER_DIR;
if (!dir) throw new Error("FE_NPM_PEER_DIR is not set");
const age = await import(
    pathToFileURL(join(dir, "node_modules", "age-encryption", "dist", "index.js")).href);

const firstLine = (path) => readFileSync(path, "utf8").split("\n")[0];
// An armoured file is told by its first line, after whitespace, as age does.
const unarmor = (bytes) => {
    const text = Buffer.from(bytes).toString("latin1");
    return text.trimStart().startsWith("-----BEGIN AGE ENCRYPTED FILE-----")
        ? age.armor.decode(Buffer.from(bytes).toString("utf8"))
        : bytes;
};
const write = (path, bytes, armor) =>
    writeFileSync(path, armor ? age.armor.encode(bytes) : bytes);

const [command, ...args] = process.argv.slice(2);
switch (command) {
case "keygen": {
    const identity = await age.generateIdentity();
    writeFileSync(args[0], "# made by age-encryption\n" + identity + "\n", { mode: 0o600 });
    console.log(await age.identityToRecipient(identity));
    break;
}
case "encrypt-to": {
    const end = args.indexOf("--");
    const e = new age.Encrypter();
    for (const r of args.slice(0, end)) e.addRecipient(r);
    const [input, output, armor] = args.slice(end + 1);
    write(output, await e.encrypt(readFileSync(input)), armor === "armor");
    break;
}
case "encrypt-pass": {
    const [password, logN, input, output, armor] = args;
    const e = new age.Encrypter();
    e.setPassphrase(firstLine(password));
    e.setScryptWorkFactor(Number(logN));
    write(output, await e.encrypt(readFileSync(input)), armor === "armor");
    break;
}
case "decrypt-id":
case "decrypt-pass": {
    const [key, input, output] = args;
    const d = new age.Decrypter();
    if (command === "decrypt-id") {
        for (const line of readFileSync(key, "utf8").split("\n"))
            if (line.startsWith("AGE-SECRET-KEY-1")) d.addIdentity(line.trim());
    } else {
        d.addPassphrase(firstLine(key));
    }
    writeFileSync(output, await d.decrypt(unarmor(readFileSync(input))));
    break;
}
default:
    throw new Error("unknown command " + command);
}
