import { errorText } from '@/lib/errors';
import { nameInText } from '@/lib/userText';

/** Error text for a file that is not UTF-8 text; the whole choice is then left out. */
export class UnreadableFileError extends Error {}

function readBytes(file: File): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error('读取失败'));
    reader.readAsArrayBuffer(file);
  });
}

/** Reads a chosen file as UTF-8 text; a file in another encoding is refused instead of turned into mojibake. */
export async function readTextFile(file: File): Promise<string> {
  let buffer: ArrayBuffer;
  try {
    buffer = await readBytes(file);
  } catch (e) {
    throw new UnreadableFileError(`无法读取「${nameInText(file.name)}」：${errorText(e)}`);
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(buffer);
  } catch {
    throw new UnreadableFileError(`「${nameInText(file.name)}」不是 UTF-8 编码的文本，请另存为 UTF-8 后再导入`);
  }
}
