import './app/no-eval';
import './index.css';
import { bootstrapApp } from './app/bootstrap';

void bootstrapApp();
