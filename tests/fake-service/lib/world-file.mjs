// The world kept in one file between runs: read once at the start, written whole
// after every change. A write goes to a temporary file beside it that is then
// renamed over it, so a reader, or the next start after a kill, finds the old
// world or the new one and never half of one.
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

const oneLine = (error) => String(error?.message ?? error).replace(/\s+/g, ' ').trim();

export class WorldFile {
  #path;
  #report;
  #saved = null;
  #writable = true;
  #failing = false;

  // `report` gets each message for the person running the service, one line each.
  constructor(path, report = (line) => process.stderr.write(`${line}\n`)) {
    this.#path = path;
    this.#report = report;
  }

  get path() {
    return this.#path;
  }

  // Hands the stored world to `adopt`. A file that cannot be read, or that `adopt`
  // refuses, is moved aside and reported. False when nothing was adopted.
  load(adopt) {
    try {
      adopt(JSON.parse(readFileSync(this.#path, 'utf8')));
      return true;
    } catch (error) {
      if (error?.code !== 'ENOENT') this.#setAside(error);
      return false;
    }
  }

  // Writes the world when it differs from what the file holds.
  save(data) {
    if (!this.#writable) return;
    const text = JSON.stringify(data);
    if (text === this.#saved) return;
    const temp = join(dirname(this.#path), `.${basename(this.#path)}.${process.pid}.tmp`);
    try {
      mkdirSync(dirname(this.#path), { recursive: true });
      // It holds sign-in tokens.
      writeFileSync(temp, text, { mode: 0o600 });
      renameSync(temp, this.#path);
      this.#saved = text;
      this.#failing = false;
    } catch (error) {
      try {
        rmSync(temp, { force: true });
      } catch {}
      // Once per streak of failures: every request would repeat it.
      if (!this.#failing) this.#report(`fake service: cannot write ${this.#path} (${oneLine(error)}); the world lives on in memory until a write succeeds`);
      this.#failing = true;
    }
  }

  #setAside(why) {
    const stamp = new Date().toISOString().replace(/[:.]/g, '-');
    let aside = `${this.#path}.unreadable-${stamp}`;
    for (let n = 2; existsSync(aside); n += 1) aside = `${this.#path}.unreadable-${stamp}-${n}`;
    try {
      renameSync(this.#path, aside);
    } catch (error) {
      // Never written over: what it holds may still be wanted.
      this.#writable = false;
      this.#report(`fake service: cannot read ${this.#path} (${oneLine(why)}) nor move it aside (${oneLine(error)}); started the demo world, which this run does not keep`);
      return;
    }
    this.#report(`fake service: cannot read ${this.#path} (${oneLine(why)}); kept it as ${aside} and started the demo world`);
  }
}
